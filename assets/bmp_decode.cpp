#include "bmp_decode.h"

namespace assets {
namespace {

constexpr size_t fileHeaderSize = 14;
constexpr uint32_t minInfoHeaderSize = 40;

uint16_t read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t read32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint32_t colour(uint8_t blue, uint8_t green, uint8_t red) {
    return uint32_t(red) | (uint32_t(green) << 8) | (uint32_t(blue) << 16);
}

// Where the fields stand, counted from the file's first byte: the 14-byte file header, then the
// info header (the BMP format's BITMAPFILEHEADER and BITMAPINFOHEADER).
constexpr size_t reserved1At = 6, reserved2At = 8, pixelOffsetAt = 10, infoSizeAt = 14,
                 widthAt = 18, heightAt = 22, planesAt = 26, bitsPerPixelAt = 28,
                 compressionAt = 30, coloursUsedAt = 46;
constexpr size_t paletteEntrySize = 4; // blue, green, red, unused
constexpr uint32_t maxPaletteEntries = 256;

// What the headers say, checked against the file's length and the decoder's limits.
struct BmpLayout {
    int32_t width = 0;
    int32_t height = 0;
    bool bottomUp = true;
    uint16_t bitsPerPixel = 0;
    uint32_t paletteEntries = 0;
    uint64_t paletteStart = 0;
    uint64_t pixelOffset = 0;
    uint64_t stride = 0; // bytes per stored row, padded to a multiple of four
};

bool supportedDepth(uint16_t bitsPerPixel) {
    return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24;
}

bool readLayout(const uint8_t* data, size_t size, BmpLayout& l) {
    if (!data || size < fileHeaderSize + minInfoHeaderSize) return false;
    if (data[0] != 'B' || data[1] != 'M' || read16(data + reserved1At) != 0 ||
        read16(data + reserved2At) != 0)
        return false;
    const uint32_t infoSize = read32(data + infoSizeAt);
    const int32_t rawHeight = static_cast<int32_t>(read32(data + heightAt));
    const uint32_t coloursUsed = read32(data + coloursUsedAt);
    l.width = static_cast<int32_t>(read32(data + widthAt));
    l.bitsPerPixel = read16(data + bitsPerPixelAt);
    if (infoSize < minInfoHeaderSize || infoSize > size - fileHeaderSize) return false;
    if (read16(data + planesAt) != 1 || read32(data + compressionAt) != 0) return false;
    if (!supportedDepth(l.bitsPerPixel)) return false;
    if (l.width <= 0 || l.width > maxBmpDimension) return false;
    if (rawHeight == 0 || rawHeight < -maxBmpDimension || rawHeight > maxBmpDimension) return false;
    l.bottomUp = rawHeight > 0;
    l.height = l.bottomUp ? rawHeight : -rawHeight;
    if (int64_t(l.width) * l.height > maxBmpPixels) return false;
    // The palette follows the info header: the full 2^bpp entries unless colours-used says fewer.
    if (l.bitsPerPixel <= 8) {
        const uint32_t full = 1u << l.bitsPerPixel;
        if (coloursUsed > full) return false;
        l.paletteEntries = coloursUsed == 0 ? full : coloursUsed;
    }
    l.paletteStart = fileHeaderSize + uint64_t(infoSize);
    if (l.paletteStart + uint64_t(l.paletteEntries) * paletteEntrySize > size) return false;
    l.stride = (uint64_t(l.width) * l.bitsPerPixel + 31) / 32 * 4;
    l.pixelOffset = read32(data + pixelOffsetAt);
    return l.pixelOffset + l.stride * uint64_t(l.height) <= size;
}

// One stored row into pixels, through the palette below 24 bits per pixel.
void decodeRow(const uint8_t* row, const BmpLayout& l, const uint32_t* palette, uint32_t* dst) {
    const int32_t width = l.width;
    switch (l.bitsPerPixel) {
    case 1:
        for (int32_t x = 0; x < width; ++x) dst[x] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
        break;
    case 4:
        for (int32_t x = 0; x < width; ++x)
            dst[x] = palette[(x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4];
        break;
    case 8:
        for (int32_t x = 0; x < width; ++x) dst[x] = palette[row[x]];
        break;
    default:
        for (int32_t x = 0; x < width; ++x)
            dst[x] = colour(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        break;
    }
}

} // namespace

bool decodeBmp(const uint8_t* data, size_t size, DecodedImage& out) {
    out = DecodedImage{};
    BmpLayout l;
    if (!readLayout(data, size, l)) return false;
    uint32_t palette[maxPaletteEntries] = {};
    for (uint32_t i = 0; i < l.paletteEntries; ++i) {
        const uint8_t* e = data + l.paletteStart + paletteEntrySize * i;
        palette[i] = colour(e[0], e[1], e[2]);
    }
    out.width = l.width;
    out.height = l.height;
    out.pixels.resize(size_t(l.width) * size_t(l.height));
    for (int32_t k = 0; k < l.height; ++k) {
        const int32_t y = l.bottomUp ? l.height - 1 - k : k;
        decodeRow(data + l.pixelOffset + l.stride * uint64_t(k), l, palette,
                  out.pixels.data() + size_t(y) * size_t(l.width));
    }
    return true;
}

} // namespace assets
