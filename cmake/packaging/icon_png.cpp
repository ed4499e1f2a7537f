// Writes the program's 32 x 32 icon image (the one its windows show) as a PNG with transparency,
// for the desktop entry of the package: icon_png OUT.png
#include "assets/embedded.h"
#include "support/png/png_writer.h"

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: icon_png OUT.png\n");
        return 2;
    }
    constexpr int32_t side = 32;
    uint32_t pixels[side * side];
    if (!assets::appIconRgba32(pixels)) {
        std::fprintf(stderr, "icon_png: the embedded icon holds no 32 x 32 image in 256 colours\n");
        return 1;
    }
    if (!intro::png::writePngFile(argv[1], side, side, pixels, true)) {
        std::fprintf(stderr, "icon_png: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
