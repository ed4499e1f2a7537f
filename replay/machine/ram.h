// Big-endian reads and writes of the emulated RAM for the host and the operating system (the
// processor has its own). Accesses that would reach past the end read 0 and write nothing.
#pragma once

#include <cstdint>
#include <span>

namespace replay::machine {

inline uint32_t peek32(std::span<const uint8_t> ram, uint32_t a) {
    return a + 4 <= ram.size() ? (uint32_t{ram[a]} << 24) | (uint32_t{ram[a + 1]} << 16) |
                                     (uint32_t{ram[a + 2]} << 8) | ram[a + 3]
                               : 0;
}
inline uint16_t peek16(std::span<const uint8_t> ram, uint32_t a) {
    return a + 2 <= ram.size() ? static_cast<uint16_t>((ram[a] << 8) | ram[a + 1]) : 0;
}
inline void poke32(std::span<uint8_t> ram, uint32_t a, uint32_t v) {
    if (a + 4 > ram.size()) return;
    for (uint32_t i = 0; i < 4; ++i) ram[a + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void poke16(std::span<uint8_t> ram, uint32_t a, uint16_t v) {
    if (a + 2 > ram.size()) return;
    ram[a] = static_cast<uint8_t>(v >> 8);
    ram[a + 1] = static_cast<uint8_t>(v);
}

} // namespace replay::machine
