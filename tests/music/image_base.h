// The base the embedded replay library was linked for, read from its own PE header (ImageBase of
// the optional header, PE32 or PE32+), so that the tests follow the build's link settings.
#pragma once

#include "loader/pe_format.h"
#include "music/replay_image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uintptr_t preferredBase() {
    const uint8_t* image = replayLibraryImage;
    uint32_t header = 0;
    std::memcpy(&header, image + pe::kLfanewOffset, sizeof header);
    const uint8_t* optional = image + header + sizeof(uint32_t) + sizeof(pe::FileHeader);
    uint16_t magic = 0;
    std::memcpy(&magic, optional, sizeof magic);
    if (magic == pe::kMagicPe32) {
        uint32_t base = 0;
        std::memcpy(&base, optional + offsetof(pe::OptionalHeader32, ImageBase), sizeof base);
        return base;
    }
    uint64_t base = 0;
    std::memcpy(&base, optional + offsetof(pe::OptionalHeader64, ImageBase), sizeof base);
    return static_cast<uintptr_t>(base);
}
