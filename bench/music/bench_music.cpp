// The replay library DLL as the program uses it, measured:
//   mapping one copy (load, relocate, bind, attach) against copying the image's bytes;
//   the processor time that playing a demanding tune costs, as a share of one core;
//   how late getOSMEChannelVU follows a level change made by the emulation: the sound service is
//   wrapped so that the moment each block of sound is written is known, and a tune whose level
//   steps once a second is played.
#include "loader/module_loader.h"
#include "music/music.h"
#include "music/replay_image.h"
#include "replay/replay.h"
#include "winsvc/winsvc.h"
#include <dsound_abi.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void benchMapping() {
    constexpr int kRounds = 50;
    std::vector<uint8_t> copy(replayLibraryImageSize);
    double copyMs = 1e9, preferredMs = 1e9, relocatedMs = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        auto t = Clock::now();
        std::memcpy(copy.data(), replayLibraryImage, replayLibraryImageSize);
        copyMs = std::min(copyMs, msSince(t));
        t = Clock::now();
        ModuleHandle* first = loadModuleFromMemory(replayLibraryImage, replayLibraryImageSize);
        preferredMs = std::min(preferredMs, msSince(t));
        t = Clock::now();
        ModuleHandle* second = loadModuleFromMemory(replayLibraryImage, replayLibraryImageSize);
        relocatedMs = std::min(relocatedMs, msSince(t));
        if (!first || !second) {
            std::printf("mapping failed\n");
            std::exit(1);
        }
        freeModule(second);
        freeModule(first);
    }
    std::printf(
        "map one copy of the %zu-byte library (load, relocate, bind, attach), best of %d:\n",
        replayLibraryImageSize, kRounds);
    std::printf("  at its preferred base  %.3f ms = %.1fx copying its bytes (%.3f ms)\n",
                preferredMs, preferredMs / copyMs, copyMs);
    std::printf("  relocated              %.3f ms = %.1fx copying its bytes (goal < 2 ms)\n",
                relocatedMs, relocatedMs / copyMs);
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process's threads: id -> name.
std::map<std::string, std::string> threads() {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        std::getline(comm, name);
        out[e.path().filename().string()] = name;
    }
    return out;
}

// Processor time a thread has had, in seconds (the scheduler's own count, in nanoseconds).
double threadSeconds(const std::string& id) {
    std::ifstream in("/proc/self/task/" + id + "/schedstat");
    double ns = 0;
    in >> ns;
    return ns / 1e9;
}

void benchCpu(const std::string& tunePath, int seconds) {
    const auto tune = readFile(tunePath);
    if (tune.empty()) {
        std::printf("cannot read %s\n", tunePath.c_str());
        std::exit(1);
    }
    // Baseline: the process idling for the same time.
    double c0 = cpuSeconds();
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double idle = (cpuSeconds() - c0) / (msSince(t0) / 1000.0);
    const auto before = threads();
    playTune(tune.data(), static_cast<int32_t>(tune.size()), 1);
    setTuneVolume(100);
    // The library's own thread: the one playTune started that is not the audio device's.
    std::vector<std::pair<std::string, double>> library;
    for (const auto& [id, name] : threads())
        if (!before.count(id) && name.rfind("SDL", 0) != 0)
            library.push_back({id, threadSeconds(id)});
    c0 = cpuSeconds();
    t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double libraryBusy = 0;
    for (const auto& [id, start] : library) libraryBusy += threadSeconds(id) - start;
    const double wall = msSince(t0) / 1000.0;
    const double busy = (cpuSeconds() - c0) / wall;
    libraryBusy /= wall;
    stopTune();
    // Baselines in this run: the same seconds of the same tune rendered by the host library in
    // this thread, once in one go and once as playback does it, 10 ms at a time in real time
    // (caches go cold between the blocks when other work runs on the machine).
    replay::Player host(44100);
    host.start(tune.data(), tune.size(), 1);
    std::vector<int16_t> pcm(2 * 44100);
    c0 = cpuSeconds();
    for (int s = 0; s < seconds; ++s) host.render(pcm.data(), 44100);
    const double hostShare = (cpuSeconds() - c0) / seconds;
    host.start(tune.data(), tune.size(), 1);
    c0 = cpuSeconds();
    t0 = Clock::now();
    for (int block = 0; block < seconds * 100; ++block) {
        host.render(pcm.data(), 441);
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(10 * (block + 1)));
    }
    const double pacedShare = (cpuSeconds() - c0) / (msSince(t0) / 1000.0);
    std::printf("playing %s for %d s through the DLL: the library's thread %.2f %% of one core "
                "(goal < 1 %%), the whole process with the audio device's thread %.2f %%\n"
                "  baselines: idle process %.2f %%; the host library rendering the same in one go "
                "%.2f %% (%.2fx), and 10 ms at a time in real time %.2f %% (%.2fx)\n",
                tunePath.substr(tunePath.rfind('/') + 1).c_str(), seconds, 100.0 * libraryBusy,
                100.0 * busy, 100.0 * idle, 100.0 * hostShare, busy / hostShare, 100.0 * pacedShare,
                busy / pacedShare);
}

// --- the wrapped sound service -------------------------------------------------------------
dsabi::CreateDeviceFunction realCreate = nullptr;
dsabi::DeviceMethods deviceMethods;
dsabi::BufferMethods bufferMethods;
decltype(dsabi::DeviceMethods::createSoundBuffer) realCreateBuffer = nullptr;
decltype(dsabi::BufferMethods::unlock) realUnlock = nullptr;
Clock::time_point origin;
std::mutex writesLock;
struct Write {
    double ms;
    bool loud;
};
std::vector<Write> writes;

dsabi::HRESULT WINCALL_STDCALL unlockAndNote(dsabi::Buffer* self, void* part1, dsabi::DWORD bytes1,
                                             void* part2, dsabi::DWORD bytes2) {
    int peak = 0;
    const auto* s = static_cast<const int16_t*>(part1);
    for (size_t i = 0; i < bytes1 / 2; ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    {
        std::lock_guard<std::mutex> g(writesLock);
        writes.push_back({msSince(origin), peak > 2000});
    }
    return realUnlock(self, part1, bytes1, part2, bytes2);
}

dsabi::HRESULT WINCALL_STDCALL createBufferAndWrap(dsabi::Device* self,
                                                   const dsabi::BufferDesc* desc,
                                                   dsabi::Buffer** out, void* outer) {
    const dsabi::HRESULT hr = realCreateBuffer(self, desc, out, outer);
    if (hr == dsabi::ok && *out) {
        bufferMethods = *(*out)->methods;
        realUnlock = bufferMethods.unlock;
        bufferMethods.unlock = unlockAndNote;
        (*out)->methods = &bufferMethods;
    }
    return hr;
}

dsabi::HRESULT WINCALL_STDCALL createAndWrap(const dsabi::Guid* guid, dsabi::Device** out,
                                             void* outer) {
    const dsabi::HRESULT hr = realCreate(guid, out, outer);
    if (hr == dsabi::ok && *out) {
        deviceMethods = *(*out)->methods;
        realCreateBuffer = deviceMethods.createSoundBuffer;
        deviceMethods.createSoundBuffer = createBufferAndWrap;
        (*out)->methods = &deviceMethods;
    }
    return hr;
}

void benchLatency(const std::string& stepTune) {
    // A copy of the library of our own, its import of the device creation pointed at the wrapper.
    winsvc::HMODULE dsound = winsvc::LoadLibraryA("DSOUND.dll");
    realCreate = reinterpret_cast<dsabi::CreateDeviceFunction>(winsvc::GetProcAddress(
        dsound, reinterpret_cast<const char*>(uintptr_t{dsabi::createDeviceOrdinal})));
    winsvc::FreeLibrary(dsound);
    ModuleHandle* module = loadModuleFromMemory(replayLibraryImage, replayLibraryImageSize);
    bool hooked = false;
    for (uint32_t at = 0; module && realCreate && at + sizeof(void*) <= module->mappedSize;
         at += sizeof(void*)) {
        void* slot;
        if (winsvc::IsBadReadPtr(module->mappedBase + at, sizeof slot)) continue; // decommitted
        std::memcpy(&slot, module->mappedBase + at, sizeof slot);
        if (slot != reinterpret_cast<void*>(realCreate)) continue;
        winsvc::DWORD old = 0;
        winsvc::VirtualProtect(module->mappedBase + at, sizeof slot, winsvc::PAGE_READWRITE, &old);
        void* wrapped = reinterpret_cast<void*>(&createAndWrap);
        std::memcpy(module->mappedBase + at, &wrapped, sizeof wrapped);
        winsvc::VirtualProtect(module->mappedBase + at, sizeof slot, old, &old);
        hooked = true;
    }
    if (!hooked) {
        std::printf("cannot wrap the sound service\n");
        std::exit(1);
    }
    using Play = int32_t(WINCALL_CDECL*)(const void*, int32_t, int32_t);
    using Level = int32_t(WINCALL_CDECL*)(int32_t);
    using Stop = int32_t(WINCALL_CDECL*)();
    auto play = reinterpret_cast<Play>(findModuleExport(module, "playOSMEMusicMem"));
    auto level = reinterpret_cast<Level>(findModuleExport(module, "getOSMEChannelVU"));
    auto stop = reinterpret_cast<Stop>(findModuleExport(module, "stopOSMEMusic"));
    const auto tune = readFile(stepTune);
    origin = Clock::now();
    play(tune.data(), static_cast<int32_t>(tune.size()), 1);
    // Poll the level for 8 s; note when it turns on and off.
    std::vector<std::pair<double, bool>> turns;
    bool on = false;
    while (msSince(origin) < 8000) {
        const bool now = level(0) > 0;
        if (now != on) turns.push_back({msSince(origin), now});
        on = now;
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    stop();
    freeModule(module);
    // For each turn of the level, the write of the first block that made the same turn.
    std::vector<double> delays;
    std::lock_guard<std::mutex> g(writesLock);
    size_t w = 0;
    bool loud = false;
    for (const auto& [ms, state] : turns) {
        while (w < writes.size() && (writes[w].loud == loud || writes[w].loud != state)) {
            loud = writes[w].loud;
            ++w;
        }
        if (w == writes.size()) break;
        delays.push_back(ms - writes[w].ms);
        loud = writes[w].loud;
        ++w;
    }
    if (delays.empty()) {
        std::printf("no level turns seen\n");
        return;
    }
    std::sort(delays.begin(), delays.end());
    std::printf("level change in the emulation -> getOSMEChannelVU (%zu turns): median %.1f ms, "
                "worst %.1f ms, plus the device's own buffer (goal < 60 ms in all)\n",
                delays.size(), delays[delays.size() / 2], delays.back());
}

} // namespace

int main(int argc, char** argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::string shared = INTRO_SHARED_DIR;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_music [SECONDS > 0]\n");
        return 2;
    }
    benchMapping();
    benchLatency(STEP_TUNE); // first: the sound service is wrapped before any copy holds it
    benchCpu(shared + "/sndh/ste__Taylor_T__Strange_Lands.sndh", seconds);
    return 0;
}
