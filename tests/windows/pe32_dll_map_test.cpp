// The 32-bit program's replay DLL (PE32) through the loader's PE32 path on this 64-bit machine:
// mapped below 4 GiB, rebased and bound, its exports found inside the mapping, and nothing left
// behind when it is freed. Its code is never run here. The built-in system libraries live above
// 4 GiB, out of reach of 32-bit code, so the copy's import names are pointed at stand-in
// libraries whose functions lie below 4 GiB; every import slot must then hold one of them.
#include "module_loader.h"
#include "music/pe_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint64_t fourGiB = 1ull << 32;
constexpr uint16_t directSoundCreate8Ordinal = 11;
constexpr size_t stubSpacing = 16;

std::vector<uint8_t> readDll() {
    std::ifstream in(REPLAY_DLL_I686, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Overwrites every NUL-terminated occurrence of `from` with `to` (no longer than `from`).
int renameAll(std::vector<uint8_t>& bytes, const std::string& from, const std::string& to) {
    int n = 0;
    const std::string needle = from + '\0';
    for (auto it = bytes.begin();
         (it = std::search(it, bytes.end(), needle.begin(), needle.end())) != bytes.end(); ++n) {
        std::fill(it, it + static_cast<long>(needle.size()), 0);
        std::copy(to.begin(), to.end(), it);
        it += static_cast<long>(needle.size());
    }
    return n;
}

const char* const kernelImports[] = {"CloseHandle",
                                     "CreateEventA",
                                     "CreateFileA",
                                     "CreateThread",
                                     "DeleteCriticalSection",
                                     "EnterCriticalSection",
                                     "GetCurrentThread",
                                     "GetFileSize",
                                     "GetProcessHeap",
                                     "HeapAlloc",
                                     "HeapFree",
                                     "InitializeCriticalSection",
                                     "LeaveCriticalSection",
                                     "QueryPerformanceCounter",
                                     "QueryPerformanceFrequency",
                                     "ReadFile",
                                     "ResetEvent",
                                     "SetEvent",
                                     "SetThreadPriority",
                                     "Sleep",
                                     "WaitForSingleObject"};

TEST(Pe32ReplayDll, MapsBindsAndFreesThroughThePe32Path) {
    std::vector<uint8_t> dll = readDll();
    ASSERT_GT(dll.size(), 4096u) << REPLAY_DLL_I686;
    uint32_t lfanew = 0;
    pe::FileHeader fh{};
    std::memcpy(&lfanew, dll.data() + pe::kLfanewOffset, 4);
    std::memcpy(&fh, dll.data() + lfanew + 4, sizeof(fh));
    ASSERT_EQ(fh.Machine, pe::kMachineI386);
    ASSERT_EQ(renameAll(dll, "KERNEL32.DLL", "K32STAND.DLL"), 1);
    ASSERT_EQ(renameAll(dll, "USER32.dll", "U32STAND.DLL"), 1);
    ASSERT_EQ(renameAll(dll, "DSOUND.dll", "DSSTAND.DLL"), 1);

    // One page below 4 GiB holds every stand-in function's address.
    size_t reservations = winsvc::liveReservationCount();
    auto* page = static_cast<uint8_t*>(winsvc::VirtualAlloc(
        nullptr, 4096, winsvc::MEM_RESERVE | winsvc::MEM_COMMIT | winsvc::MEM_BELOW_4GB,
        winsvc::PAGE_READWRITE));
    ASSERT_NE(page, nullptr);
    ASSERT_LT(reinterpret_cast<uintptr_t>(page) + 4096, fourGiB);
    std::vector<winsvc::BuiltinExport> kernel;
    std::set<uint32_t> stubs;
    size_t next = 0;
    auto stub = [&] {
        void* at = page + stubSpacing * next++;
        stubs.insert(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at)));
        return at;
    };
    for (const char* name : kernelImports) kernel.push_back({name, 0, stub()});
    winsvc::BuiltinExport user[] = {{"GetDesktopWindow", 0, stub()}};
    winsvc::BuiltinExport sound[] = {{"DirectSoundCreate8", directSoundCreate8Ordinal, stub()}};
    winsvc::BuiltinLibrary libs[] = {{"K32STAND.DLL", kernel.data(), kernel.size()},
                                     {"U32STAND.DLL", user, 1},
                                     {"DSSTAND.DLL", sound, 1}};
    for (const auto& l : libs) ASSERT_TRUE(winsvc::registerBuiltinLibrary(&l)) << l.name;

    ModuleHandle* m = loadModuleFromMemory(dll.data(), dll.size(), LoadMode::mapOnly);
    ASSERT_NE(m, nullptr);
    auto base = reinterpret_cast<uintptr_t>(m->mappedBase);
    EXPECT_LT(base + m->mappedSize, fourGiB);
    EXPECT_EQ(m->attached, 0);
    EXPECT_EQ(m->libraryCount, 3);
    for (const char* name :
         {"playOSMEMusicMem", "setOSMEVolume", "getOSMEChannelVU", "stopOSMEMusic"}) {
        auto at = reinterpret_cast<uintptr_t>(findModuleExport(m, name));
        EXPECT_GE(at, base) << name;
        EXPECT_LT(at, base + m->mappedSize) << name;
    }
    // Every stand-in's address sits in some import slot of the mapped image.
    std::set<uint32_t> bound;
    for (uint32_t off = 0; off + 4 <= m->mappedSize; off += 4) {
        uint32_t word = 0;
        if (winsvc::IsBadReadPtr(m->mappedBase + off, 4)) continue;
        std::memcpy(&word, m->mappedBase + off, 4);
        if (stubs.count(word)) bound.insert(word);
    }
    EXPECT_EQ(bound, stubs);
    freeModule(m);
    for (const auto& l : libs) EXPECT_TRUE(winsvc::unregisterBuiltinLibrary(l.name));
    winsvc::VirtualFree(page, 0, winsvc::MEM_RELEASE);
    EXPECT_EQ(winsvc::liveReservationCount(), reservations);
}

} // namespace
