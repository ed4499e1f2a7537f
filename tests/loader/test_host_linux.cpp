// The test libraries and leak counters on Linux: built-in libraries of the Windows-services layer,
// the layer's own counters, and the kernel's view of the protections in /proc/self/maps.
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/mman.h>

using namespace winsvc;

namespace loadertest {
namespace {

int WINCALL_STDCALL alpha() {
    return 1;
}
int WINCALL_STDCALL beta() {
    return 2;
}
int WINCALL_STDCALL gamma() {
    return 3;
}

const BuiltinExport kTestExports[] = {
    {"entryHook", 0, reinterpret_cast<void*>(&recordEntryCall)},
    {"alpha", 0, reinterpret_cast<void*>(&alpha)},
    {"beta", 5, reinterpret_cast<void*>(&beta)},
    {"gamma", 0, reinterpret_cast<void*>(&gamma)},
};
const BuiltinLibrary kTestLibrary{kTestLib, kTestExports, 4};

BuiltinExport gLowExports[4];
BuiltinLibrary gLowLibrary{kLowLib, gLowExports, 4};

void* findIn(const BuiltinExport* table, const char* name) {
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(table[i].name, name) == 0) return table[i].address;
    return nullptr;
}

} // namespace

void registerTestLibraries() {
    static bool done = false;
    if (done) return;
    done = true;
    // Stand-ins for functions of a 32-bit library: distinct addresses below 4 GiB.
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (page == MAP_FAILED) std::abort();
    auto* low = static_cast<std::uint8_t*>(page);
    for (int i = 0; i < 4; ++i) {
        gLowExports[i] = kTestExports[i];
        gLowExports[i].address = low + 16 * (i + 1);
    }
    if (!registerBuiltinLibrary(&kTestLibrary) || !registerBuiltinLibrary(&gLowLibrary))
        std::abort();
}

void* testExport(const char* name) {
    return findIn(kTestExports, name);
}
void* lowExport(const char* name) {
    return findIn(gLowExports, name);
}

bool makeCommitsFailAfter(int commits) {
    winsvc::failCommitsAfter(commits);
    return true;
}

Snapshot snapshot() {
    return {liveReservationCount(), liveHeapBlockCount(), libraryReferenceCount(kTestLib),
            libraryReferenceCount(kLowLib)};
}

std::string mapsPermissions(const void* address) {
    auto a = reinterpret_cast<std::uintptr_t>(address);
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

} // namespace loadertest
