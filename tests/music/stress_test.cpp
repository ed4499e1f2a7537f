// The replay library DLL under pressure: the real image, mapped by our loader, called from several
// threads at once through all eight exports in random order (a fixed seed per thread, so a run can
// be repeated) for a bounded time. Nothing may crash or hang, every call returns within a bound,
// every level lies in 0..15, and once the copy is stopped and released the process heap holds as
// many blocks as before it was mapped. Runs on Linux over the services layer (with a sound device
// and without one) and on Windows (under wine64) over the system's own services.
#include "assets/embedded.h"
#include "music/module_loader.h"
#include "music/replay_image.h"
#include "replay/library_exports.h"
#include "replay_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h> // the cross compiler's runtime has no std::thread
#else
#include <thread>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kThreads = 4;
constexpr uint32_t kSeed = 20261213; // each thread adds its number
constexpr auto kRunTime = std::chrono::seconds(4);
// A call that waits for the streaming thread to end may wait for a device being opened: a tenth
// of a second or more on a real system. Far beyond that is a hang. Under a sanitizer every step is
// several times slower.
#if defined(INTRO_SANITIZED)
constexpr int kSlowdown = 8;
#else
constexpr int kSlowdown = 1;
#endif
constexpr auto kCallBound = std::chrono::milliseconds(2000) * kSlowdown;
// The watchdog ends the process when no call has returned for this long.
constexpr auto kHangLimit = std::chrono::seconds(20) * kSlowdown;
constexpr int32_t kLowestLevel = 0, kHighestLevel = 15;
constexpr int32_t kStatusPlaying = 0, kStatusStopped = 2; // OsmeMusicInfo::status
constexpr int32_t kOutputRate = 44100;
#if defined(REPLAY_HOST_LIBRARY)
constexpr const char* kBuildName = "host";
#else
constexpr const char* kBuildName = "mapped";
#endif
// The tune file of this run, named after the build and the driver: the test programs of both
// builds and every driver may run at the same time in the same folder.
std::string tuneFile;

const char* const kExportNames[8] = {
    "playOSMEMusicMem", "getOSMEChannelVU", "stopOSMEMusic",     "pauseOSMEMusic",
    "resumeOSMEMusic",  "setOSMEVolume",    "playOSMEMusicFile", "getOSMEMusicInfo",
};
enum Export { playMem, channelVu, stopMusic, pauseMusic, resumeMusic, setVolume, playFile, info };

struct Exports {
    osme::PlayMemFunction play;
    osme::ChannelVuFunction vu;
    osme::NoArgumentFunction stop, pause, resume;
    osme::SetVolumeFunction volume;
    osme::PlayFileFunction file;
    osme::MusicInfoFunction info;
};

size_t heapBlocks() {
#if defined(_WIN32)
    HANDLE heap = GetProcessHeap();
    size_t busy = 0;
    HeapLock(heap);
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++busy;
    HeapUnlock(heap);
    return busy;
#else
    return winsvc::liveHeapBlockCount();
#endif
}

// A thread running `body`, joined by join(): std::thread where there is one, else the system's.
struct Thread {
#if defined(_WIN32)
    HANDLE handle = nullptr;
    explicit Thread(std::function<void()> body) {
        auto* owned = new std::function<void()>(std::move(body));
        handle = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
                (*f)();
                return 0;
            },
            owned, 0, nullptr);
    }
    void join() {
        WaitForSingleObject(handle, INFINITE);
        CloseHandle(handle);
    }
#else
    std::thread thread;
    explicit Thread(std::function<void()> body) : thread(std::move(body)) {}
    void join() {
        thread.join();
    }
#endif
};

void sleepMs(int ms) {
#if defined(_WIN32)
    Sleep(static_cast<DWORD>(ms));
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#endif
}

struct Tally {
    std::array<std::atomic<uint64_t>, 8> calls{};
    std::array<std::atomic<int64_t>, 8> longestUs{};
    std::atomic<int64_t> lastReturn{0}; // microseconds since the start, for the watchdog
    std::atomic<int> badLevels{0}, badRecords{0}, badResults{0};
};

struct Worker {
    const Exports& x;
    Tally& tally;
    Clock::time_point origin;
    std::mt19937 rng;
    const std::vector<uint8_t>& noise;

    template <typename F> int32_t timed(Export which, F call) {
        const auto t0 = Clock::now();
        const int32_t result = call();
        const auto t1 = Clock::now();
        const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count();
        tally.calls[which]++;
        int64_t seen = tally.longestUs[which].load();
        while (us > seen && !tally.longestUs[which].compare_exchange_weak(seen, us)) {
        }
        tally.lastReturn =
            std::chrono::duration_cast<std::chrono::microseconds>(t1 - origin).count();
        return result;
    }

    void checkRecord(int32_t result, const OsmeMusicInfo& r) {
        if (result == 0) {
            if (r.outputRate != kOutputRate || r.status < -1 || r.status > kStatusStopped ||
                r.subTuneCount < 1)
                tally.badRecords++;
        } else if (result > 0 || r.outputRate != 0) { // a refusal leaves the record zeroed
            tally.badRecords++;
        }
    }

    void one() {
        const int pick = static_cast<int>(rng() % 12);
        const auto len = [](size_t n) { return static_cast<int32_t>(n); };
        switch (pick) {
        case 0: // good tunes: the plain one and the packed one
        case 1: {
            const bool packed = pick == 1;
            const int32_t r = timed(playMem, [&] {
                return packed ? x.play(launcherTune, len(launcherTuneSize), 1)
                              : x.play(mainTune, len(mainTuneSize), 1);
            });
            if (r != 0) tally.badResults++;
            break;
        }
        case 2: { // bad ones: noise, a cut-off tune, nothing
            const int kind = static_cast<int>(rng() % 3);
            const int32_t r = timed(playMem, [&] {
                if (kind == 0) return x.play(noise.data(), len(noise.size()), 1);
                if (kind == 1) return x.play(mainTune, 20, 1);
                return x.play(nullptr, 100, 1);
            });
            if (r >= 0) tally.badResults++;
            break;
        }
        case 3: {
            const bool good = rng() % 2 == 0;
            const int32_t r = timed(playFile, [&] {
                return x.file(good ? tuneFile.c_str() : "no/such/folder/tune.sndh", 1);
            });
            if ((r == 0) != good) tally.badResults++;
            break;
        }
        case 4:
            timed(stopMusic, [&] { return x.stop(); });
            break;
        case 5:
            timed(pauseMusic, [&] { return x.pause(); });
            break;
        case 6:
            timed(resumeMusic, [&] { return x.resume(); });
            break;
        case 7: {
            const auto v = static_cast<int32_t>(rng() % 200) - 50;
            timed(setVolume, [&] { return x.volume(v); });
            break;
        }
        case 8: {
            OsmeMusicInfo record;
            const int32_t r = timed(info, [&] { return x.info(&record); });
            checkRecord(r, record);
            break;
        }
        default: { // the levels are read most often, as the launcher does every frame
            const auto c = static_cast<int32_t>(rng() % 5) - 1;
            const int32_t level = timed(channelVu, [&] { return x.vu(c); });
            if (level < kLowestLevel || level > kHighestLevel || ((c < 0 || c > 2) && level != 0))
                tally.badLevels++;
            break;
        }
        }
    }
};

void watchdog(const Tally& tally, Clock::time_point origin, const std::atomic<bool>& done) {
    while (!done) {
        sleepMs(100);
        const auto sinceStart = Clock::now() - origin;
        const auto quiet = sinceStart - std::chrono::microseconds(tally.lastReturn.load());
        if (quiet > kHangLimit) {
            std::fprintf(stderr, "FAIL: no call to the replay library returned for %d s\n",
                         static_cast<int>(kHangLimit.count()));
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    }
}

void writeTuneFile(const char* label) {
    tuneFile = std::string("stress_tune_") + kBuildName + "_" + label + ".sndh";
    std::ofstream out(tuneFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(mainTune), static_cast<std::streamsize>(mainTuneSize));
}

#if defined(REPLAY_HOST_LIBRARY)
// The library's sources built for this machine (the thread-checking build): one copy, the
// process's own, made and ended by its entry point as the loader would.
extern "C" {
int32_t OSME_CALL playOSMEMusicMem(const void*, int32_t, int32_t);
int32_t OSME_CALL getOSMEChannelVU(int32_t);
int32_t OSME_CALL stopOSMEMusic();
int32_t OSME_CALL pauseOSMEMusic();
int32_t OSME_CALL resumeOSMEMusic();
int32_t OSME_CALL setOSMEVolume(int32_t);
int32_t OSME_CALL playOSMEMusicFile(const char*, int32_t);
int32_t OSME_CALL getOSMEMusicInfo(OsmeMusicInfo*);
winsvc::BOOL WINCALL_STDCALL replayLibraryEntry(void*, winsvc::DWORD, void*);
}

struct Copy {
    void* entries[8];
};
Copy* openCopy() {
    if (!replayLibraryEntry(nullptr, winsvc::DLL_PROCESS_ATTACH, nullptr)) return nullptr;
    return new Copy{
        {reinterpret_cast<void*>(&playOSMEMusicMem), reinterpret_cast<void*>(&getOSMEChannelVU),
         reinterpret_cast<void*>(&stopOSMEMusic), reinterpret_cast<void*>(&pauseOSMEMusic),
         reinterpret_cast<void*>(&resumeOSMEMusic), reinterpret_cast<void*>(&setOSMEVolume),
         reinterpret_cast<void*>(&playOSMEMusicFile), reinterpret_cast<void*>(&getOSMEMusicInfo)}};
}
void closeCopy(Copy* copy) {
    replayLibraryEntry(nullptr, winsvc::DLL_PROCESS_DETACH, nullptr);
    delete copy;
}
#else
// The real DLL image, mapped by the loader.
struct Copy {
    ModuleHandle* module;
    void* entries[8];
};
Copy* openCopy() {
    ModuleHandle* module = loadModuleFromMemory(replayLibraryImage, replayLibraryImageSize);
    if (module == nullptr) return nullptr;
    auto* copy = new Copy{module, {}};
    for (int i = 0; i < 8; ++i) copy->entries[i] = findModuleExport(module, kExportNames[i]);
    return copy;
}
void closeCopy(Copy* copy) {
    freeModule(copy->module);
    delete copy;
}
#endif

// One copy mapped, played until its device is open, stopped and released: what the system keeps
// for the rest of the process once sound has been used (a system's sound service keeps its own
// state) is then in the count that the stressed copy must come back to.
void warmUp() {
    Copy* copy = openCopy();
    ASSERT_NE(copy, nullptr);
    auto play = reinterpret_cast<osme::PlayMemFunction>(copy->entries[playMem]);
    auto stop = reinterpret_cast<osme::NoArgumentFunction>(copy->entries[stopMusic]);
    ASSERT_TRUE(play != nullptr && stop != nullptr);
    play(mainTune, static_cast<int32_t>(mainTuneSize), 1);
    sleepMs(500);
    stop();
    closeCopy(copy);
}

void runStress(const char* label) {
    writeTuneFile(label);
    warmUp();
    const size_t blocksBefore = heapBlocks();
    Copy* copy = openCopy();
    ASSERT_NE(copy, nullptr);
    void* const* entries = copy->entries;
    for (int i = 0; i < 8; ++i) ASSERT_NE(entries[i], nullptr) << kExportNames[i];
    const Exports x{reinterpret_cast<osme::PlayMemFunction>(entries[playMem]),
                    reinterpret_cast<osme::ChannelVuFunction>(entries[channelVu]),
                    reinterpret_cast<osme::NoArgumentFunction>(entries[stopMusic]),
                    reinterpret_cast<osme::NoArgumentFunction>(entries[pauseMusic]),
                    reinterpret_cast<osme::NoArgumentFunction>(entries[resumeMusic]),
                    reinterpret_cast<osme::SetVolumeFunction>(entries[setVolume]),
                    reinterpret_cast<osme::PlayFileFunction>(entries[playFile]),
                    reinterpret_cast<osme::MusicInfoFunction>(entries[info])};

    std::vector<uint8_t> noise(5000);
    std::mt19937 noiseRng(kSeed);
    for (auto& b : noise) b = static_cast<uint8_t>(noiseRng());

    Tally tally;
    const auto origin = Clock::now();
    std::atomic<bool> done{false};
    Thread guard([&] { watchdog(tally, origin, done); });
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.push_back(std::make_unique<Thread>([&, t] {
            Worker w{x, tally, origin, std::mt19937(kSeed + static_cast<uint32_t>(t)), noise};
            while (Clock::now() - origin < kRunTime) w.one();
        }));
    for (auto& t : threads) t->join();
    // The last word: a start that is played for a moment, then a stop. The tune must be heard in
    // its levels, and a stopped copy says so.
    ASSERT_EQ(x.play(mainTune, static_cast<int32_t>(mainTuneSize), 1), 0);
    x.resume();
    x.volume(100);
    int peak = 0;
    for (int i = 0; i < 100 && peak == 0; ++i) {
        for (int c = 0; c < 3; ++c) peak = std::max(peak, static_cast<int>(x.vu(c)));
        sleepMs(10);
    }
    EXPECT_GT(peak, 0) << "no level moved after the stress";
    x.stop();
    OsmeMusicInfo record;
    ASSERT_EQ(x.info(&record), 0);
    EXPECT_EQ(record.status, kStatusStopped);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(x.vu(c), 0);
    done = true;
    guard.join();

    EXPECT_EQ(tally.badLevels.load(), 0);
    EXPECT_EQ(tally.badRecords.load(), 0);
    EXPECT_EQ(tally.badResults.load(), 0);

    closeCopy(copy);
    std::remove(tuneFile.c_str());
    // Counted before anything is printed: the C runtime's first output takes a buffer of its own.
    EXPECT_EQ(heapBlocks(), blocksBefore);
    std::printf("%s: calls per export and the longest call\n", label);
    for (int i = 0; i < 8; ++i) {
        std::printf("  %-18s %8llu calls, longest %7.2f ms\n", kExportNames[i],
                    static_cast<unsigned long long>(tally.calls[i].load()),
                    static_cast<double>(tally.longestUs[i].load()) / 1000.0);
        EXPECT_GT(tally.calls[i].load(), 0u) << kExportNames[i];
        EXPECT_LE(tally.longestUs[i].load(),
                  std::chrono::duration_cast<std::chrono::microseconds>(kCallBound).count())
            << kExportNames[i];
    }
    std::fflush(stdout);
}

#if defined(REPLAY_HOST_LIBRARY)
// The detach while other threads are inside the exports: it waits for the calls in flight (a
// start, which runs the tune's init, among them), and every call that comes once it has begun is
// refused, touching nothing that the detach frees (the sanitizer builds would see it). Here the
// exports' code outlives the detach, so calls can go on after it; with a mapped copy it is the
// caller's part to make no call after the release.
TEST(ReplayLibraryDetach, WaitsForTheCallsInFlightAndRefusesLaterOnes) {
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    Copy* copy = openCopy();
    ASSERT_NE(copy, nullptr);
    void* const* entries = copy->entries;
    const auto play = reinterpret_cast<osme::PlayMemFunction>(entries[playMem]);
    const auto vu = reinterpret_cast<osme::ChannelVuFunction>(entries[channelVu]);
    const auto info = reinterpret_cast<osme::MusicInfoFunction>(entries[Export::info]);
    const auto stop = reinterpret_cast<osme::NoArgumentFunction>(entries[stopMusic]);
    constexpr int32_t kClosing = replay::status::libraryClosing;
    std::atomic<bool> detached{false}, quit{false};
    std::atomic<int> bad{0}, refusedAfter{0};
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.push_back(std::make_unique<Thread>([&, t] {
            while (!quit.load()) {
                const bool after = detached.load(); // the detach had returned before this call
                OsmeMusicInfo record;
                int32_t r = 0;
                if (t % 2 == 0) {
                    r = play(mainTune, static_cast<int32_t>(mainTuneSize), 1);
                    vu(t % 3);
                } else {
                    r = info(&record);
                    stop();
                }
                if (after && r == kClosing) refusedAfter++;
                if (after && r != kClosing) bad++;
                if (!after && r != 0 && r != kClosing && r != replay::status::notLoaded) bad++;
            }
        }));
    sleepMs(300);
    closeCopy(copy); // returns once the calls in flight have left
    detached = true;
    sleepMs(100);
    quit = true;
    for (auto& t : threads) t->join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(refusedAfter.load(), 0);

    // A new attach serves again.
    copy = openCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(play(mainTune, static_cast<int32_t>(mainTuneSize), 1), 0);
    stop();
    closeCopy(copy);
}
#endif

#if defined(_WIN32)
TEST(ReplayLibraryStress, EveryExportFromManyThreadsAtOnce) {
    runStress("wine64");
}
#else
// With SDL's silent device the library streams into a sound buffer; with no device at all it
// keeps time itself. The two take different paths through start and stop.
struct Driver {
    const char* name;
};
class ReplayLibraryStress : public ::testing::TestWithParam<Driver> {};

TEST_P(ReplayLibraryStress, EveryExportFromManyThreadsAtOnce) {
    setenv("SDL_AUDIODRIVER", GetParam().name, 1);
    runStress(GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ReplayLibraryStress,
                         ::testing::Values(Driver{"dummy"}, Driver{"no_such_driver"}),
                         [](const ::testing::TestParamInfo<Driver>& p) {
                             return std::string(p.param.name[0] == 'd' ? "SoundDevice"
                                                                       : "NoSoundDevice");
                         });
#endif

} // namespace
