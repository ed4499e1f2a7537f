#include "screen_look.h"

#include "support/png/png_writer.h"

#include <cstdio>
#include <vector>

namespace desktop {

namespace {
constexpr uint32_t logoBlue = 0x0000E0; // the wordmark's tint, as the X server stores it
constexpr int borderBarHeight = 40;
constexpr int starsBelowRow = 160; // the star layers' rows, clear of the wordmark's blue
constexpr uint32_t starGreys[] = {64, 128, 224};
constexpr int titleTop = 27, titleBottom = 47; // the title line's glyphs, with room to wobble
} // namespace

ShowLook lookAtShow(const Picture& shot, const Mapping& m) {
    ShowLook s;
    for (int y = 0; y < showHeight; ++y)
        for (int x = 0; x < showWidth; ++x) {
            const uint32_t p = shot.at(m.x(x), m.y(y));
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (y < borderBarHeight || y >= showHeight - borderBarHeight) {
                if (p != 0) ++s.barPixelsNotBlack;
            } else if (p == logoBlue) {
                ++s.logoPixels;
            } else if (y >= starsBelowRow && r == g && g == b &&
                       (r == starGreys[0] || r == starGreys[1] || r == starGreys[2])) {
                ++s.greyStarPixels;
            }
        }
    return s;
}

int launcherTitlePixels(const Picture& shot, int x0, int y0) {
    int lit = 0;
    for (int y = titleTop; y < titleBottom; ++y)
        for (int x = 0; x < launcherWidth; ++x)
            if (shot.at(x0 + x, y0 + y) != 0) ++lit;
    return lit;
}

void savePicture(const std::string& dir, const char* name, const Picture& p) {
    const std::string path = dir + "/" + name;
    std::vector<uint32_t> rgba(p.pixels.size());
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        const uint32_t v = p.pixels[i]; // 0x00RRGGBB to red in the low byte
        rgba[i] = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
    }
    if (intro::png::writePngFile(path, p.width, p.height, rgba.data()))
        std::printf("screenshot %s\n", path.c_str());
}

} // namespace desktop
