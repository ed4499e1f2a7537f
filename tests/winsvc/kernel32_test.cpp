// The built-in KERNEL32.DLL and USER32.dll as a DLL sees them: every function is looked up by
// name through GetProcAddress and called through a pointer of the Windows calling convention.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "winsvc/winsvc.h"

using namespace winsvc;

namespace {

// The functions' types as the DLL declares them.
using CreateEventFn = HANDLE(WINCALL_STDCALL*)(void*, BOOL, BOOL, const char*);
using HandleFn = BOOL(WINCALL_STDCALL*)(HANDLE);
using WaitFn = DWORD(WINCALL_STDCALL*)(HANDLE, DWORD);
using CreateThreadFn = HANDLE(WINCALL_STDCALL*)(void*, SIZE_T, LPTHREAD_START_ROUTINE, void*, DWORD,
                                                DWORD*);
using SectionFn = void(WINCALL_STDCALL*)(CRITICAL_SECTION*);
using SleepFn = void(WINCALL_STDCALL*)(DWORD);
using CounterFn = BOOL(WINCALL_STDCALL*)(std::int64_t*);
using CreateFileFn = HANDLE(WINCALL_STDCALL*)(const char*, DWORD, DWORD, void*, DWORD, DWORD,
                                              HANDLE);
using ReadFileFn = BOOL(WINCALL_STDCALL*)(HANDLE, void*, DWORD, DWORD*, void*);
using GetFileSizeFn = DWORD(WINCALL_STDCALL*)(HANDLE, DWORD*);
using GetHandleFn = HANDLE(WINCALL_STDCALL*)();
using PriorityFn = BOOL(WINCALL_STDCALL*)(HANDLE, int);
using HeapAllocFn = void*(WINCALL_STDCALL*)(HANDLE, DWORD, SIZE_T);
using HeapFreeFn = BOOL(WINCALL_STDCALL*)(HANDLE, DWORD, void*);

template <class Fn> Fn lookUp(const char* library, const char* name) {
    HMODULE module = LoadLibraryA(library);
    EXPECT_NE(module, nullptr) << library;
    void* address = GetProcAddress(module, name);
    EXPECT_NE(address, nullptr) << name;
    FreeLibrary(module);
    return reinterpret_cast<Fn>(address);
}

template <class Fn> Fn k32(const char* name) {
    return lookUp<Fn>("kernel32", name);
}

struct Kernel32 {
    CreateEventFn createEvent = k32<CreateEventFn>("CreateEventA");
    HandleFn setEvent = k32<HandleFn>("SetEvent");
    HandleFn resetEvent = k32<HandleFn>("ResetEvent");
    HandleFn closeHandle = k32<HandleFn>("CloseHandle");
    WaitFn wait = k32<WaitFn>("WaitForSingleObject");
    CreateThreadFn createThread = k32<CreateThreadFn>("CreateThread");
    SectionFn initSection = k32<SectionFn>("InitializeCriticalSection");
    SectionFn enter = k32<SectionFn>("EnterCriticalSection");
    SectionFn leave = k32<SectionFn>("LeaveCriticalSection");
    SectionFn deleteSection = k32<SectionFn>("DeleteCriticalSection");
    SleepFn sleep = k32<SleepFn>("Sleep");
    CounterFn counter = k32<CounterFn>("QueryPerformanceCounter");
    CounterFn frequency = k32<CounterFn>("QueryPerformanceFrequency");
    CreateFileFn createFile = k32<CreateFileFn>("CreateFileA");
    ReadFileFn readFile = k32<ReadFileFn>("ReadFile");
    GetFileSizeFn fileSize = k32<GetFileSizeFn>("GetFileSize");
    GetHandleFn currentThread = k32<GetHandleFn>("GetCurrentThread");
    PriorityFn setPriority = k32<PriorityFn>("SetThreadPriority");
    GetHandleFn processHeap = k32<GetHandleFn>("GetProcessHeap");
    HeapAllocFn heapAlloc = k32<HeapAllocFn>("HeapAlloc");
    HeapFreeFn heapFree = k32<HeapFreeFn>("HeapFree");
};

const Kernel32& api() {
    static const Kernel32 k;
    return k;
}

double secondsSince(std::int64_t start) {
    std::int64_t now = 0, frequency = 0;
    api().counter(&now);
    api().frequency(&frequency);
    return double(now - start) / double(frequency);
}

std::int64_t counterNow() {
    std::int64_t now = 0;
    api().counter(&now);
    return now;
}

// Every function of the Windows contract (which the replay DLL's imports are checked against, read
// from its import table, in the DLL's own tests) resolves here by the form the contract gives it.
struct ContractFunction {
    const char* library;
    const char* name;
    unsigned ordinal; // 0: by name
};
#define WINDOWS_FUNCTION(library, name, ordinal, ...) {library, #name, ordinal},
const ContractFunction kContract[] = {
#include "windows_functions.inc"
};
#undef WINDOWS_FUNCTION

TEST(WinsvcBuiltins, EveryImportOfTheReplayLibraryResolves) {
    for (const auto& f : kContract) {
        HMODULE module = LoadLibraryA(f.library);
        ASSERT_NE(module, nullptr) << f.library;
        const char* key =
            f.ordinal ? reinterpret_cast<const char*>(std::uintptr_t(f.ordinal)) : f.name;
        EXPECT_NE(GetProcAddress(module, key), nullptr) << f.library << " " << f.name;
        FreeLibrary(module);
    }
    EXPECT_GE(sizeof kContract / sizeof kContract[0], 20u); // the table was read

    HMODULE user32 = LoadLibraryA("USER32.dll");
    ASSERT_NE(user32, nullptr);
    auto desktop = reinterpret_cast<GetHandleFn>(GetProcAddress(user32, "GetDesktopWindow"));
    ASSERT_NE(desktop, nullptr);
    EXPECT_NE(desktop(), nullptr);
    EXPECT_EQ(desktop(), desktop());
    FreeLibrary(user32);

    HMODULE dsound = LoadLibraryA("dsound");
    ASSERT_NE(dsound, nullptr);
    void* byOrdinal = GetProcAddress(dsound, reinterpret_cast<const char*>(11));
    EXPECT_NE(byOrdinal, nullptr);
    EXPECT_EQ(GetProcAddress(dsound, "DirectSoundCreate8"), byOrdinal);
    FreeLibrary(dsound);

    // The built-in libraries cannot be taken away.
    for (const char* name : {"kernel32.dll", "user32.dll", "dsound.dll"})
        EXPECT_FALSE(unregisterBuiltinLibrary(name)) << name;
}

// ---- events ---------------------------------------------------------------------------------

TEST(WinsvcEvents, ManualAndAutoResetWithAndWithoutInitialSignal) {
    const Kernel32& k = api();
    struct Case {
        BOOL manual, initial;
        DWORD firstWait, secondWait; // two waits of 0 ms in a row
    };
    const Case cases[] = {
        {1, 1, WAIT_OBJECT_0, WAIT_OBJECT_0}, // a manual event stays signalled
        {0, 1, WAIT_OBJECT_0, WAIT_TIMEOUT},  // an auto event is taken by the first wait
        {1, 0, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {0, 0, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
        HANDLE e = k.createEvent(nullptr, c.manual, c.initial, nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(k.wait(e, 0), c.firstWait);
        EXPECT_EQ(k.wait(e, 0), c.secondWait);
        EXPECT_TRUE(k.setEvent(e));
        EXPECT_TRUE(k.setEvent(e)); // setting twice is still one signal
        EXPECT_EQ(k.wait(e, 0), WAIT_OBJECT_0);
        EXPECT_EQ(k.wait(e, 0), c.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        EXPECT_TRUE(k.resetEvent(e));
        EXPECT_EQ(k.wait(e, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(k.closeHandle(e));
        EXPECT_FALSE(k.setEvent(e));
        EXPECT_EQ(k.wait(e, 0), WAIT_FAILED);
    }
    EXPECT_EQ(k.createEvent(nullptr, 1, 0, "shared"), nullptr); // names are not supported
}

TEST(WinsvcEvents, TimeoutsLastAtLeastTheirTime) {
    const Kernel32& k = api();
    HANDLE e = k.createEvent(nullptr, 0, 0, nullptr);
    for (DWORD ms : {1u, 30u, 100u}) {
        std::int64_t start = counterNow();
        EXPECT_EQ(k.wait(e, ms), WAIT_TIMEOUT);
        double elapsed = secondsSince(start);
        EXPECT_GE(elapsed, ms / 1000.0 * 0.99) << ms;
        EXPECT_LT(elapsed, ms / 1000.0 + 2.0) << ms; // returns, rather than hanging
    }
    k.closeHandle(e);
}

struct Waiters {
    HANDLE event;
    std::atomic<int> woken{0};
};

DWORD WINCALL_STDCALL waitOnce(void* parameter) {
    auto* w = static_cast<Waiters*>(parameter);
    if (api().wait(w->event, INFINITE) != WAIT_OBJECT_0) return 1;
    ++w->woken;
    return 0;
}

// Threads blocked without a timeout are woken by SetEvent from another thread: all of them by a
// manual event, exactly one per SetEvent by an auto event.
TEST(WinsvcEvents, SetEventWakesWaitersOfOtherThreads) {
    const Kernel32& k = api();
    for (BOOL manual : {1, 0}) {
        SCOPED_TRACE(manual ? "manual" : "auto");
        Waiters w;
        w.event = k.createEvent(nullptr, manual, 0, nullptr);
        HANDLE threads[3];
        for (HANDLE& t : threads) {
            t = k.createThread(nullptr, 0, waitOnce, &w, 0, nullptr);
            ASSERT_NE(t, nullptr);
        }
        k.sleep(30);
        EXPECT_EQ(w.woken.load(), 0);
        // A manual event releases all three at once; an auto event one per SetEvent.
        for (int released = manual ? 3 : 1; released <= 3; ++released) {
            k.setEvent(w.event);
            for (int i = 0; i < 1000 && w.woken.load() < released; ++i) k.sleep(2);
            k.sleep(30); // time enough for a wrongly released extra waiter
            EXPECT_EQ(w.woken.load(), released);
            if (!manual) {
                EXPECT_EQ(k.wait(w.event, 0), WAIT_TIMEOUT); // the waiter took the signal
            }
        }
        for (HANDLE t : threads) {
            EXPECT_EQ(k.wait(t, 5000), WAIT_OBJECT_0);
            k.closeHandle(t);
        }
        EXPECT_EQ(w.woken.load(), 3);
        k.closeHandle(w.event);
    }
}

DWORD WINCALL_STDCALL waitBriefly(void* parameter) {
    return api().wait(static_cast<HANDLE>(parameter), 100);
}

// A handle closed while another thread waits on it: the wait runs its course on the live object.
TEST(WinsvcEvents, ClosingAHandleDuringAWaitIsSafe) {
    const Kernel32& k = api();
    HANDLE e = k.createEvent(nullptr, 1, 0, nullptr);
    HANDLE t = k.createThread(nullptr, 0, waitBriefly, e, 0, nullptr);
    ASSERT_NE(t, nullptr);
    k.sleep(20);
    EXPECT_TRUE(k.closeHandle(e));
    ASSERT_EQ(k.wait(t, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, WAIT_TIMEOUT);
    k.closeHandle(t);
}

// ---- critical sections ---------------------------------------------------------------------

struct Guarded {
    unsigned char before[16];
    CRITICAL_SECTION section;
    unsigned char after[16];
};

struct SectionProbe {
    CRITICAL_SECTION* section;
    std::atomic<bool> entered{false};
};

DWORD WINCALL_STDCALL enterAndLeave(void* parameter) {
    auto* p = static_cast<SectionProbe*>(parameter);
    api().enter(p->section);
    p->entered = true;
    api().leave(p->section);
    return 0;
}

// The holder may enter again; another thread gets in only after as many leaves as enters. The
// section stays inside the caller's block.
TEST(WinsvcCriticalSections, RecursiveEntryAndExclusionAcrossThreads) {
    const Kernel32& k = api();
    static_assert(sizeof(CRITICAL_SECTION) == (sizeof(void*) == 8 ? 40 : 24));
    Guarded g;
    std::memset(&g, 0xA5, sizeof g);
    k.initSection(&g.section);
    k.enter(&g.section);
    k.enter(&g.section);
    k.enter(&g.section);
    SectionProbe probe{&g.section};
    HANDLE t = k.createThread(nullptr, 0, enterAndLeave, &probe, 0, nullptr);
    ASSERT_NE(t, nullptr);
    for (int left = 3; left > 0; --left) {
        k.sleep(20);
        EXPECT_FALSE(probe.entered.load()) << left << " entries still held";
        k.leave(&g.section);
    }
    EXPECT_EQ(k.wait(t, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(probe.entered.load());
    k.closeHandle(t);
    k.deleteSection(&g.section);
    for (unsigned char b : g.before) EXPECT_EQ(b, 0xA5);
    for (unsigned char b : g.after) EXPECT_EQ(b, 0xA5);
}

struct Counter {
    CRITICAL_SECTION section;
    HANDLE start;   // a manual event that lets all threads go at once
    long value = 0; // plain, guarded by the section only
};
constexpr int kIncrements = 20000;

DWORD WINCALL_STDCALL countUp(void* parameter) {
    auto* c = static_cast<Counter*>(parameter);
    api().wait(c->start, INFINITE);
    for (int i = 0; i < kIncrements; ++i) {
        api().enter(&c->section);
        api().enter(&c->section); // nested, as callers that lock in helpers do
        long v = c->value;
        if (i % 64 == 0) api().sleep(0); // give up the processor inside: others must wait
        c->value = v + 1;
        api().leave(&c->section);
        api().leave(&c->section);
    }
    return 0;
}

TEST(WinsvcCriticalSections, ExcludesConcurrentUpdates) {
    const Kernel32& k = api();
    Counter c;
    k.initSection(&c.section);
    c.start = k.createEvent(nullptr, 1, 0, nullptr);
    HANDLE threads[4];
    for (HANDLE& t : threads) t = k.createThread(nullptr, 0, countUp, &c, 0, nullptr);
    k.setEvent(c.start);
    for (HANDLE t : threads) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(k.wait(t, INFINITE), WAIT_OBJECT_0);
        k.closeHandle(t);
    }
    EXPECT_EQ(c.value, 4L * kIncrements);
    k.closeHandle(c.start);
    k.deleteSection(&c.section);
}

// ---- files -----------------------------------------------------------------------------------

class WinsvcFiles : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = testing::TempDir() + "winsvc_files_" + std::to_string(getpid());
        mkdir(folder_.c_str(), 0700);
        path_ = folder_ + "/data.bin";
        bytes_.resize(70001);
        for (std::size_t i = 0; i < bytes_.size(); ++i)
            bytes_[i] = static_cast<unsigned char>(i * 7 + i / 251);
        FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes_.data(), 1, bytes_.size(), f), bytes_.size());
        std::fclose(f);
    }
    void TearDown() override {
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    HANDLE open(const std::string& path) {
        return api().createFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::string folder_, path_;
    std::vector<unsigned char> bytes_;
};

TEST_F(WinsvcFiles, ReadsAWholeFileInPiecesThenReportsTheEnd) {
    const Kernel32& k = api();
    HANDLE f = open(path_);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    ASSERT_NE(f, nullptr);
    DWORD high = 123;
    EXPECT_EQ(k.fileSize(f, &high), 70001u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(k.fileSize(f, nullptr), 70001u);

    std::vector<unsigned char> got;
    unsigned char piece[4096];
    for (;;) {
        DWORD n = 99999;
        ASSERT_TRUE(k.readFile(f, piece, sizeof piece, &n, nullptr));
        if (n == 0) break; // the end: success with nothing read
        ASSERT_LE(n, sizeof piece);
        got.insert(got.end(), piece, piece + n);
    }
    EXPECT_EQ(got, bytes_);
    DWORD n = 5;
    EXPECT_TRUE(k.readFile(f, piece, 0, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(k.readFile(f, piece, 16, &n, piece)); // overlapped reads are not offered
    EXPECT_EQ(k.wait(f, 0), WAIT_FAILED);              // a file is not a waitable object here
    EXPECT_TRUE(k.closeHandle(f));
    EXPECT_FALSE(k.readFile(f, piece, 16, &n, nullptr));
    EXPECT_EQ(k.fileSize(f, nullptr), INVALID_FILE_SIZE);
}

TEST_F(WinsvcFiles, WhatCannotBeOpenedFailsWithTheInvalidHandle) {
    const Kernel32& k = api();
    const HANDLE invalid = reinterpret_cast<HANDLE>(std::intptr_t(-1));
    EXPECT_EQ(open(folder_ + "/missing.bin"), invalid);
    EXPECT_EQ(open(folder_), invalid); // a folder
    EXPECT_EQ(open(""), invalid);
    EXPECT_EQ(k.createFile(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), invalid);
    // Writing, and dispositions that would create or truncate, are not offered.
    EXPECT_EQ(k.createFile(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              invalid);
    const DWORD createAlways = 2, openAlways = 4, truncateExisting = 5;
    for (DWORD disposition : {createAlways, openAlways, truncateExisting})
        EXPECT_EQ(k.createFile(path_.c_str(), GENERIC_READ, 0, nullptr, disposition, 0, nullptr),
                  invalid)
            << disposition;
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 70001); // untouched

    std::string fifo = folder_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(open(fifo), invalid); // refused at once, without waiting for a writer
    unlink(fifo.c_str());
}

TEST_F(WinsvcFiles, SizesBeyondFourGibibytesComeInTwoHalves) {
    int fd = ::open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::uint64_t size = (std::uint64_t(1) << 32) + 12345; // sparse
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
    HANDLE f = open(path_);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD high = 0;
    EXPECT_EQ(api().fileSize(f, &high), 12345u);
    EXPECT_EQ(high, 1u);
    api().closeHandle(f);
}

// ---- timing, threads, heap -------------------------------------------------------------------

TEST(WinsvcTiming, CounterFollowsSleepsAtItsStatedFrequency) {
    const Kernel32& k = api();
    std::int64_t frequency = 0;
    ASSERT_TRUE(k.frequency(&frequency));
    EXPECT_GE(frequency, 1000000); // at least microseconds
    EXPECT_FALSE(k.counter(nullptr));
    EXPECT_FALSE(k.frequency(nullptr));
    std::int64_t start = counterNow();
    timespec wall0{}, wall1{};
    clock_gettime(CLOCK_MONOTONIC, &wall0);
    k.sleep(50);
    double counted = secondsSince(start);
    clock_gettime(CLOCK_MONOTONIC, &wall1);
    double wall = double(wall1.tv_sec - wall0.tv_sec) + double(wall1.tv_nsec - wall0.tv_nsec) / 1e9;
    EXPECT_GE(counted, 0.049);
    EXPECT_NEAR(counted, wall, 0.02); // a wrong rate would be off by far more
}

TEST(WinsvcThreads, PrioritiesAreAcceptedForThreadsOnly) {
    const Kernel32& k = api();
    HANDLE self = k.currentThread();
    EXPECT_EQ(self, reinterpret_cast<HANDLE>(std::intptr_t(-2)));
    const int timeCritical = 15, highest = 2, idle = -15;
    for (int priority : {timeCritical, highest, idle}) EXPECT_TRUE(k.setPriority(self, priority));
    HANDLE e = k.createEvent(nullptr, 1, 0, nullptr);
    HANDLE t = k.createThread(nullptr, 0, waitBriefly, e, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(k.setPriority(t, highest));
    EXPECT_FALSE(k.setPriority(e, highest)); // an event is no thread
    EXPECT_FALSE(k.setPriority(nullptr, highest));
    k.setEvent(e);
    EXPECT_EQ(k.wait(t, 5000), WAIT_OBJECT_0);
    k.closeHandle(t);
    k.closeHandle(e);
    EXPECT_TRUE(k.closeHandle(self)); // closing the pseudo handle does nothing
    EXPECT_TRUE(k.setPriority(self, highest));
}

TEST(WinsvcHeap, ExportsAllocateZeroedBlocksOnTheProcessHeap) {
    const Kernel32& k = api();
    HANDLE heap = k.processHeap();
    ASSERT_NE(heap, nullptr);
    const std::size_t before = liveHeapBlockCount();
    auto* p = static_cast<unsigned char*>(k.heapAlloc(heap, HEAP_ZERO_MEMORY, 4000));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(p[i], 0) << i;
    void* q = k.heapAlloc(heap, 0, 0); // a zero-byte block is still a block
    EXPECT_NE(q, nullptr);
    EXPECT_EQ(liveHeapBlockCount(), before + 2);
    EXPECT_TRUE(k.heapFree(heap, 0, p));
    EXPECT_TRUE(k.heapFree(heap, 0, q));
    EXPECT_EQ(liveHeapBlockCount(), before);
}

} // namespace

// ---- leak checking -----------------------------------------------------------------------------
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

namespace {

constexpr int kRootedBlocks = 64;

// Heap blocks whose only pointers lie in committed pages of a reservation, as a mapped DLL keeps
// them in its data. Plain malloc, so that no suppression of the process heap's blocks applies.
__attribute__((noinline)) void storeBlocksIn(void** slots) {
    for (int i = 0; i < kRootedBlocks; ++i) slots[i] = std::malloc(100 + i);
}

__attribute__((noinline)) void freeBlocksIn(void** slots) {
    for (int i = 0; i < kRootedBlocks; ++i) std::free(slots[i]);
}

TEST(WinsvcMemory, BlocksReferencedFromAReservationAreNoLeaks) {
    auto* page = static_cast<void**>(
        VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(page, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(page + 4096 / sizeof(void*), 4096, PAGE_NOACCESS, &old));
    storeBlocksIn(page);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    freeBlocksIn(page);
    EXPECT_TRUE(VirtualFree(page, 0, MEM_RELEASE));
}

} // namespace
#endif
