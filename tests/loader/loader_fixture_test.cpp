// The module loader on a real DLL built by the cross compiler (fixture/fixture_dll.cpp): two
// copies, the first at its preferred base and the second relocated, both running their own code
// and data, calling back into the host by name and by ordinal and from a thread of their own.
// On Linux the host library is a built-in library of the Windows-services layer; on Windows it is
// TESTHOST.DLL beside the test program (winlibs/), which hands the calls on to the functions here.
#include <gtest/gtest.h>

#include <cstring>
#if !defined(_WIN32)
#include <mutex>
#include <thread>
#endif

#include "test_support.h"

extern "C" const unsigned char loaderFixtureDll[];
extern "C" const unsigned char loaderFixtureDllEnd[];

using namespace loadertest;
using namespace winsvc; // the protection and allocation constants: macros on Windows
using winsvc::DWORD;

namespace {

struct Notice {
    void* instance;
    DWORD reason;
};
constexpr const char* kHostName = "TESTHOST.DLL";

#if defined(_WIN32)
// The compiler's runtime for Windows here has no std::mutex or std::thread.
struct Lock {
    CRITICAL_SECTION section;
    Lock() { InitializeCriticalSection(&section); }
};
struct Guard {
    explicit Guard(Lock& l) : lock(l) { EnterCriticalSection(&lock.section); }
    ~Guard() { LeaveCriticalSection(&lock.section); }
    Lock& lock;
};
Lock gLock;
using ThreadId = DWORD;
ThreadId currentThread() {
    return GetCurrentThreadId();
}
#else
using Guard = std::lock_guard<std::mutex>;
std::mutex gLock;
using ThreadId = std::thread::id;
ThreadId currentThread() {
    return std::this_thread::get_id();
}
#endif
std::vector<Notice> gNotices;
std::vector<ThreadId> gMarkThreads;

int WINCALL_STDCALL hostMark(int value) {
    Guard g(gLock);
    gMarkThreads.push_back(currentThread());
    return value * 2;
}
void WINCALL_STDCALL hostNotify(void* instance, DWORD reason) {
    Guard g(gLock);
    gNotices.push_back({instance, reason});
}

#if defined(_WIN32)
using SetHostTargets = void(WINCALL_STDCALL*)(void(WINCALL_STDCALL*)(void*, DWORD),
                                              int(WINCALL_STDCALL*)(int));
// Loads the host library and points it here; it stays loaded until the test drops it.
HMODULE hostLibrary() {
    HMODULE host = LoadLibraryA(kHostName);
    if (host == nullptr) return nullptr;
    auto set = reinterpret_cast<SetHostTargets>(
        reinterpret_cast<void*>(GetProcAddress(host, "setHostTargets")));
    if (set == nullptr) return nullptr;
    set(&hostNotify, &hostMark);
    return host;
}
#else
int WINCALL_STDCALL hostAdd(int a, int b) {
    return a + b;
}
const winsvc::BuiltinExport kHostExports[] = {
    {"hostAdd", 0, reinterpret_cast<void*>(&hostAdd)},
    {"hostNotify", 0, reinterpret_cast<void*>(&hostNotify)},
    {nullptr, 7, reinterpret_cast<void*>(&hostMark)}, // reachable by ordinal only
};
const winsvc::BuiltinLibrary kHost{kHostName, kHostExports, 3};
#endif

petest::Bytes fixtureBytes() {
    return petest::Bytes(loaderFixtureDll, loaderFixtureDllEnd);
}

template <class F> F exportOf(const ModuleHandle* m, const char* name) {
    void* p = findModuleExport(m, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
}

bool inside(const ModuleHandle* m, const void* p) {
    auto a = reinterpret_cast<std::uintptr_t>(p),
         b = reinterpret_cast<std::uintptr_t>(m->mappedBase);
    return a >= b && a - b < m->mappedSize;
}

TEST(LoaderFixtureDll, TwoCopiesMapRelocateAndRunIndependently) {
#if defined(_WIN32)
    HMODULE host = hostLibrary();
    ASSERT_NE(host, nullptr);
#else
    static const bool registered = winsvc::registerBuiltinLibrary(&kHost);
    ASSERT_TRUE(registered);
    const int kernelRefs = winsvc::libraryReferenceCount(winsvc::kKernel32Name);
#endif
    std::size_t reservations = snapshot().reservations;
    petest::Bytes file = fixtureBytes();
    ASSERT_GT(file.size(), 1024u);
    const std::uint64_t fixtureBase = fileImageBase(file); // where the DLL was linked

    ModuleHandle* first = loadModuleFromMemory(file.data(), file.size());
    ASSERT_NE(first, nullptr);
    ModuleHandle* second = loadModuleFromMemory(file.data(), file.size());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first->mappedBase), fixtureBase);
    EXPECT_NE(second->mappedBase, first->mappedBase);
    EXPECT_EQ(first->attached, 1);
    EXPECT_EQ(second->attached, 1);
#if !defined(_WIN32) // reference counts are only observable in the Linux layer
    EXPECT_EQ(winsvc::libraryReferenceCount(kHostName), 2);
    EXPECT_EQ(winsvc::libraryReferenceCount(winsvc::kKernel32Name), kernelRefs + 2);
#endif

    // Relocated locations: untouched in the first copy, moved by the base distance in the second.
    std::vector<std::uint32_t> sites = relocationSites(file);
    EXPECT_GE(sites.size(), 3u);
    const std::uint64_t delta = reinterpret_cast<std::uintptr_t>(second->mappedBase) - fixtureBase;
    for (std::uint32_t site : sites) {
        auto original = petest::getAt<std::uint64_t>(file, rvaToFileOffset(file, site));
        std::uint64_t v1, v2;
        std::memcpy(&v1, first->mappedBase + site, 8);
        std::memcpy(&v2, second->mappedBase + site, 8);
        EXPECT_EQ(v1, original) << std::hex << site;
        EXPECT_EQ(v2 - original, delta) << std::hex << site;
    }

    using IntFn = int(WINCALL_CDECL*)(int);
    using Int2Fn = int(WINCALL_CDECL*)(int, int);
    using PtrFn = void*(WINCALL_CDECL*)();
    using NameFn = const char*(WINCALL_CDECL*)(int);
    using CountFn = int(WINCALL_CDECL*)();
    for (ModuleHandle* m : {first, second}) {
        EXPECT_EQ(exportOf<CountFn>(m, "fixtureAttachCalls")(), 1);
        EXPECT_TRUE(inside(m, exportOf<PtrFn>(m, "fixtureCounterAddress")()));
        const char* name = exportOf<NameFn>(m, "fixtureName")(0);
        EXPECT_TRUE(inside(m, name));
        EXPECT_STREQ(name, "one");
        EXPECT_STREQ(exportOf<NameFn>(m, "fixtureName")(1), "two");
    }
    // Each copy counts in its own data.
    auto bump1 = exportOf<IntFn>(first, "fixtureBump");
    auto bump2 = exportOf<IntFn>(second, "fixtureBump");
    EXPECT_EQ(bump1(5), 5);
    EXPECT_EQ(bump2(7), 7);
    EXPECT_EQ(bump1(1), 6);
    EXPECT_EQ(bump2(0), 7);

    // Imports by name and by ordinal, from this thread and from one the DLL starts.
    gMarkThreads.clear();
    EXPECT_EQ(exportOf<Int2Fn>(first, "fixtureCallHost")(2, 3), 10);
    EXPECT_EQ(exportOf<IntFn>(second, "fixtureRunThread")(5), 2010);
#if defined(_WIN32)
    // The system keeps allocations of the ended thread for a while (wine frees a thread's stack
    // later): count from here, with the two images still mapped.
    reservations = snapshot().reservations - 2;
#endif
    ASSERT_EQ(gMarkThreads.size(), 2u);
    EXPECT_EQ(gMarkThreads[0], currentThread());
    EXPECT_NE(gMarkThreads[1], currentThread());

    // Code runs from read-execute pages, constants from read-only pages, the counter is writable;
    // the discardable relocation section is gone once it has been used.
    const std::uint32_t relocRva = fileDirectory(file, pe::kDirectoryBaseReloc).VirtualAddress;
    for (ModuleHandle* m : {first, second}) {
        EXPECT_EQ(pageState(m->mappedBase + relocRva), MEM_RESERVE);
        EXPECT_EQ(pageProtection(findModuleExport(m, "fixtureBump")), PAGE_EXECUTE_READ);
        EXPECT_EQ(pageProtection(exportOf<NameFn>(m, "fixtureName")(0)), PAGE_READONLY);
        EXPECT_EQ(pageProtection(exportOf<PtrFn>(m, "fixtureCounterAddress")()), PAGE_READWRITE);
#if !defined(_WIN32) // and what the layer's protections became in the Linux kernel
        EXPECT_EQ(mapsPermissions(m->mappedBase + relocRva), "---p");
        EXPECT_EQ(mapsPermissions(findModuleExport(m, "fixtureBump")), "r-xp");
        EXPECT_EQ(mapsPermissions(exportOf<NameFn>(m, "fixtureName")(0)), "r--p");
        EXPECT_EQ(mapsPermissions(exportOf<PtrFn>(m, "fixtureCounterAddress")()), "rw-p");
#endif
    }

    void* base1 = first->mappedBase;
    void* base2 = second->mappedBase;
    freeModule(second);
    freeModule(first);
    ASSERT_EQ(gNotices.size(), 4u);
    EXPECT_EQ(gNotices[0].instance, base1);
    EXPECT_EQ(gNotices[0].reason, 1u);
    EXPECT_EQ(gNotices[1].instance, base2);
    EXPECT_EQ(gNotices[1].reason, 1u);
    EXPECT_EQ(gNotices[2].instance, base2);
    EXPECT_EQ(gNotices[2].reason, 0u);
    EXPECT_EQ(gNotices[3].instance, base1);
    EXPECT_EQ(gNotices[3].reason, 0u);
#if defined(_WIN32)
    // With the test's own reference dropped, the host library goes only if the loader dropped
    // both of its references.
    FreeLibrary(host);
    EXPECT_EQ(GetModuleHandleA(kHostName), nullptr);
#else
    EXPECT_EQ(winsvc::libraryReferenceCount(kHostName), 0);
    EXPECT_EQ(winsvc::libraryReferenceCount(winsvc::kKernel32Name), kernelRefs);
#endif
    EXPECT_EQ(snapshot().reservations, reservations);
#if defined(_WIN32) // the Linux layer knows only the ranges it holds
    EXPECT_EQ(pageState(base1), MEM_FREE);
    EXPECT_EQ(pageState(base2), MEM_FREE);
#endif
}

} // namespace
