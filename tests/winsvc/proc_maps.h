// What the Linux kernel made of a mapping: the permissions ("r-xp" etc.) of the one that holds
// `address`, read from /proc/self/maps; "unmapped" where none does. The services layer's tests
// and the loader's compare the protections they asked for with these.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace winsvctest {

inline std::string mapsPermissions(const void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t lo = 0, hi = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %7s", &lo, &hi, perms) != 3) continue;
        if (a >= lo && a < hi) return perms;
    }
    return "unmapped";
}

} // namespace winsvctest
