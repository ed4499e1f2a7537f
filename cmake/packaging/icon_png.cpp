// Writes the largest 8-bit image of the program's icon (assets/icon/app.ico) as a PNG with
// transparency, for the desktop entry of the package: icon_png IN.ico OUT.png
#include "support/png/png_writer.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr size_t dirHeader = 6, dirEntry = 16, infoHeader = 40, paletteEntry = 4;
constexpr int paletteBits = 8;
constexpr uint32_t opaque = 0xff000000u;

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

size_t stride(uint32_t width, uint32_t bits) {
    return (width * bits + 31) / 32 * 4;
}

// The 8-bit image at `offset` as RGBA pixels, top row first; empty if it does not fit the file.
std::vector<uint32_t> decode(const std::vector<uint8_t>& ico, size_t offset, uint32_t& size) {
    if (offset + infoHeader > ico.size()) return {};
    size = le(ico, offset + 4, 4);
    const uint32_t colours = le(ico, offset + 32, 4) ? le(ico, offset + 32, 4) : 1u << paletteBits;
    if (size == 0 || size > 256 || le(ico, offset + 14, 2) != paletteBits || colours > 256)
        return {};
    const size_t palette = offset + infoHeader;
    const size_t pixels = palette + colours * paletteEntry;
    const size_t mask = pixels + stride(size, paletteBits) * size;
    if (mask + stride(size, 1) * size > ico.size()) return {};
    std::vector<uint32_t> out(size_t{size} * size);
    for (uint32_t y = 0; y < size; ++y) {
        const uint32_t row = size - 1 - y; // rows are stored bottom up
        for (uint32_t x = 0; x < size; ++x) {
            const uint32_t index = ico[pixels + row * stride(size, paletteBits) + x];
            const bool clear = ico[mask + row * stride(size, 1) + x / 8] & (0x80 >> (x % 8));
            if (index >= colours || clear) continue;
            const size_t p = palette + index * paletteEntry; // blue, green, red, unused
            out[size_t{y} * size + x] =
                opaque | uint32_t{ico[p + 2]} | uint32_t{ico[p + 1]} << 8 | uint32_t{ico[p]} << 16;
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: icon_png IN.ico OUT.png\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> ico((std::istreambuf_iterator<char>(in)), {});
    if (ico.size() < dirHeader) {
        std::fprintf(stderr, "icon_png: %s is not an icon file\n", argv[1]);
        return 1;
    }
    std::vector<uint32_t> best;
    uint32_t bestSize = 0;
    const size_t count = le(ico, 4, 2);
    for (size_t i = 0; i < count && dirHeader + (i + 1) * dirEntry <= ico.size(); ++i) {
        uint32_t size = 0;
        std::vector<uint32_t> image = decode(ico, le(ico, dirHeader + i * dirEntry + 12, 4), size);
        if (!image.empty() && size > bestSize) {
            best = std::move(image);
            bestSize = size;
        }
    }
    if (best.empty()) {
        std::fprintf(stderr, "icon_png: %s holds no 8-bit image\n", argv[1]);
        return 1;
    }
    const int32_t side = static_cast<int32_t>(bestSize);
    if (!intro::png::writePngFile(argv[2], side, side, best.data(), true)) {
        std::fprintf(stderr, "icon_png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
