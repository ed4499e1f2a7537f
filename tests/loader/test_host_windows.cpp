// The test libraries and leak counters on Windows: LOADERTEST.DLL and LOW32.DLL are real DLLs
// beside the test program (winlibs/), loaded once and kept loaded, so that their functions keep
// their addresses and the system's own bookkeeping of loading and unloading stays out of the
// counts. The counters are read from the system: private allocations by a walk of the address
// space, blocks in use by a walk of the process heap.
#include "test_support.h"

#include <cstdlib>

namespace loadertest {
namespace {

HMODULE gTestLib = nullptr;
HMODULE gLowLib = nullptr;

using EntryTarget = BOOL(WINCALL_STDCALL*)(void*, DWORD, void*);
using SetEntryTarget = void(WINCALL_STDCALL*)(EntryTarget);

std::size_t privateAllocations() {
    std::size_t count = 0;
    const void* lastBase = nullptr;
    MEMORY_BASIC_INFORMATION info{};
    const char* at = nullptr;
    while (VirtualQuery(at, &info, sizeof info) == sizeof info) {
        if (info.State != MEM_FREE && info.Type == MEM_PRIVATE && info.AllocationBase != lastBase) {
            ++count;
            lastBase = info.AllocationBase;
        }
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return count;
}

std::size_t processHeapBlocksInUse() {
    HANDLE heap = GetProcessHeap();
    std::size_t count = 0;
    PROCESS_HEAP_ENTRY entry{};
    HeapLock(heap);
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++count;
    HeapUnlock(heap);
    return count;
}

} // namespace

void registerTestLibraries() {
    if (gTestLib != nullptr) return;
    gTestLib = LoadLibraryA(kTestLib);
    gLowLib = LoadLibraryA(kLowLib);
    auto set = gTestLib ? reinterpret_cast<SetEntryTarget>(
                              reinterpret_cast<void*>(GetProcAddress(gTestLib, "setEntryTarget")))
                        : nullptr;
    if (gLowLib == nullptr || set == nullptr) std::abort();
    set(&recordEntryCall);
}

bool releaseTestLibraries() {
    if (gTestLib != nullptr) FreeLibrary(gTestLib);
    if (gLowLib != nullptr) FreeLibrary(gLowLib);
    gTestLib = gLowLib = nullptr;
    return GetModuleHandleA(kTestLib) == nullptr && GetModuleHandleA(kLowLib) == nullptr;
}

void* testExport(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(gTestLib, name));
}
void* lowExport(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(gLowLib, name));
}

bool makeCommitsFailAfter(int) {
    return false;
}

Snapshot snapshot() {
    return {privateAllocations(), processHeapBlocksInUse(), 0, 0}; // references: see the header
}

} // namespace loadertest
