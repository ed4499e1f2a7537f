// Locks: `control` guards the tune's life (start, stop, pause, resume, the status record, the
//   thread handle); `render` guards the player and the published sound buffer pointer.
// Threads: the streaming thread owns the device and buffer: it opens, publishes and releases them.
// Order: `control` before `render`; the streaming thread takes `render` only, never `control`.
//
// The replay library as a Windows DLL: the exported operations and the thread that streams the
// tune into a looping sound buffer.
//
// Output: 44100 frames/s, 16-bit stereo, in blocks of 10 ms. The sound buffer is a ring of
// kRingBlocks blocks; the streaming thread wakes every kWakeMs (each wake-up has a cost of its own:
// 10 ms halves it against 5 ms and loses nothing) and keeps kAheadBlocks blocks
// written ahead of the play cursor, so what is heard trails the emulation by at most
// kAheadBlocks blocks plus one wake-up. The voices' levels are kept per ring block, and
// getOSMEChannelVU reads those of the block under the play cursor: the levels move with the sound
// as it is heard, not as it is computed.
//
// The thread opens the sound device itself. Without one the tune still runs in real time on the
// same thread, timed by the performance counter, and the levels are those of the block computed
// last.
#include "dsound_abi.h"
#include "replay/formats.h"
#include "replay/library_exports.h"
#include "replay/playout.h"
#include "replay/replay.h"
#include "win_imports.h"

#include <atomic>
#include <new>

namespace {

constexpr int kOutputRate = 44100;
constexpr uint32_t kBytesPerFrame = 4; // 16-bit stereo
constexpr uint32_t kBlockFrames = 441; // 10 ms
constexpr uint32_t kBlockBytes = kBlockFrames * kBytesPerFrame;
constexpr uint32_t kRingBlocks = 12; // 120 ms of buffer
constexpr uint32_t kAheadBlocks = 4; // at most 40 ms written ahead of what is heard
constexpr uint32_t kWakeMs = 10;
constexpr uint32_t kMaxFileBytes = static_cast<uint32_t>(replay::maxTuneBytes);
constexpr int kMaxCatchUpBlocks = 10; // silent mode: after a long stall, skip instead of racing

// Results beyond the replay core's statuses, from the library's status table.
constexpr int32_t kErrNoThread = replay::status::noThread;
constexpr int32_t kErrFile = replay::status::unreadableFile;
constexpr int32_t kErrFileTooLarge = replay::status::fileTooLarge;
constexpr int32_t kErrNoRecord = replay::status::nullPointer;
constexpr int32_t kErrClosing = replay::status::libraryClosing;
// How often the detach looks whether the calls in flight have left.
constexpr win::DWORD kDrainPollMs = 1;

struct Lock {
    explicit Lock(win::CRITICAL_SECTION& s) : section(s) { EnterCriticalSection(&section); }
    ~Lock() { LeaveCriticalSection(&section); }
    win::CRITICAL_SECTION& section;
};

struct Library {
    win::CRITICAL_SECTION control; // play, stop, pause, resume, info; the thread handle, statuses
    win::CRITICAL_SECTION render;  // the player; `buffer` as seen by threads other than its owner
    replay::Player* player = nullptr;
    win::HANDLE thread = nullptr;
    win::HANDLE wake = nullptr; // set to end the thread or to wake it after a resume
    std::atomic<bool> quit{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> playing{false};
    // Owned by the streaming thread, which also holds the device. Set (under `render`) only once
    // its first blocks are written, cleared (under `render`) before the thread releases it; null:
    // no sound device, not yet opened, or already closed.
    dsabi::Buffer* buffer = nullptr;
    std::atomic<int> volume{100};
    std::atomic<uint8_t> blockLevels[kRingBlocks][3] = {};
    std::atomic<uint8_t> lastLevels[3] = {};
    int32_t lastStatus = replay::statusNotLoaded; // of the last start
    bool hasTune = false;                         // the last start succeeded
    // Streaming position, owned by the thread.
    uint32_t nextBlock = 0; // ring block written next
    uint64_t blocksWritten = 0;
    uint64_t blocksPlayed = 0; // ring blocks the play cursor has left behind
    uint32_t lastPlayBlock = 0;
    int16_t scratch[kBlockFrames * 2] = {};
};

Library* library = nullptr;

// Calls in flight and the detach. Every export is one Call: it counts itself in, and once the
// detach has begun it is refused and touches nothing. The detach marks the library closing, then
// waits for the count to reach 0 before it ends playback and frees the state. (A call that comes
// after the mapping itself is released cannot be caught here: its code is gone.)
std::atomic<int> callsInFlight{0};
std::atomic<bool> closing{false};

struct Call {
    Call() {
        callsInFlight.fetch_add(1);
        admitted = !closing.load() && library != nullptr;
    }
    ~Call() { callsInFlight.fetch_sub(1); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    // The status a refused call answers with.
    int32_t refusal() const { return closing.load() ? kErrClosing : replay::statusNotLoaded; }
    bool admitted = false;
};

void renderBlock(Library& lib, int16_t* out, uint8_t levels[3]) {
    lib.player->render(out, kBlockFrames);
    for (int v = 0; v < 3; ++v) levels[v] = static_cast<uint8_t>(lib.player->channelLevel(v));
}

// Writes ring block `block` with the next 10 ms of the tune.
bool writeBlock(Library& lib, dsabi::Buffer* buffer, uint32_t block) {
    void* part1 = nullptr;
    void* part2 = nullptr;
    dsabi::DWORD bytes1 = 0, bytes2 = 0;
    dsabi::HRESULT hr = buffer->methods->lock(buffer, block * kBlockBytes, kBlockBytes, &part1,
                                              &bytes1, &part2, &bytes2, 0);
    if (hr == dsabi::errBufferLost) {
        buffer->methods->restore(buffer);
        hr = buffer->methods->lock(buffer, block * kBlockBytes, kBlockBytes, &part1, &bytes1,
                                   &part2, &bytes2, 0);
    }
    if (hr != dsabi::ok || part1 == nullptr) return false;
    uint8_t levels[3];
    {
        Lock hold(lib.render);
        renderBlock(lib, lib.scratch, levels);
    }
    __builtin_memcpy(part1, lib.scratch, bytes1 < kBlockBytes ? bytes1 : kBlockBytes);
    if (part2 != nullptr && bytes1 < kBlockBytes)
        __builtin_memcpy(part2, reinterpret_cast<uint8_t*>(lib.scratch) + bytes1,
                         kBlockBytes - bytes1 < bytes2 ? kBlockBytes - bytes1 : bytes2);
    buffer->methods->unlock(buffer, part1, bytes1, part2, bytes2);
    for (int v = 0; v < 3; ++v)
        lib.blockLevels[block][v].store(levels[v], std::memory_order_relaxed);
    return true;
}

// Keeps kAheadBlocks blocks written ahead of the block under the play cursor.
void feedBuffer(Library& lib, dsabi::Buffer* buffer) {
    dsabi::DWORD play = 0, write = 0;
    if (buffer->methods->getCurrentPosition(buffer, &play, &write) != dsabi::ok) return;
    const uint32_t playBlock = (play / kBlockBytes) % kRingBlocks;
    lib.blocksPlayed += (playBlock + kRingBlocks - lib.lastPlayBlock) % kRingBlocks;
    lib.lastPlayBlock = playBlock;
    if (lib.blocksWritten < lib.blocksPlayed + 1) {
        // The cursor overtook what was written (the thread was held up): start again just after
        // the block being heard, so nothing stale plays twice.
        lib.blocksWritten = lib.blocksPlayed + 1;
        lib.nextBlock = (playBlock + 1) % kRingBlocks;
    }
    while (lib.blocksWritten < lib.blocksPlayed + kAheadBlocks && !lib.quit.load()) {
        if (!writeBlock(lib, buffer, lib.nextBlock)) return;
        lib.nextBlock = (lib.nextBlock + 1) % kRingBlocks;
        ++lib.blocksWritten;
    }
}

int64_t now(int64_t frequency) {
    int64_t count = 0;
    QueryPerformanceCounter(&count);
    return frequency > 0 ? count : 0;
}

void openSound(dsabi::Device*& device, dsabi::Buffer*& buffer);

void releaseSound(dsabi::Device* device, dsabi::Buffer* buffer) {
    if (buffer != nullptr) {
        buffer->methods->stop(buffer);
        buffer->methods->release(buffer);
    }
    if (device != nullptr) device->methods->release(device);
}

// Streams into the buffer until told to quit. The buffer is the thread's own; pause and resume
// reach it through lib.buffer under `render`.
void streamToDevice(Library& lib, dsabi::Buffer* buffer) {
    while (WaitForSingleObject(lib.wake, kWakeMs) == win::WAIT_TIMEOUT || !lib.quit.load()) {
        if (lib.quit.load()) break;
        if (!lib.paused.load()) feedBuffer(lib, buffer);
    }
}

// No sound device: keeps the tune's time with the performance counter.
void runSilently(Library& lib) {
    int64_t frequency = 0;
    QueryPerformanceFrequency(&frequency);
    int64_t start = now(frequency);
    uint64_t blocksDone = 0;
    bool wasPaused = false;
    while (!lib.quit.load()) {
        WaitForSingleObject(lib.wake, kWakeMs);
        if (lib.quit.load()) break;
        if (lib.paused.load()) {
            wasPaused = true;
            continue;
        }
        const int64_t t = now(frequency);
        if (wasPaused || frequency <= 0) { // time paused does not count
            start = t - static_cast<int64_t>(blocksDone) * frequency / 100;
            wasPaused = false;
        }
        const uint64_t due =
            frequency > 0 ? static_cast<uint64_t>((t - start) * 100 / frequency) : blocksDone + 1;
        if (due > blocksDone + kMaxCatchUpBlocks) blocksDone = due - kMaxCatchUpBlocks;
        while (blocksDone < due && !lib.quit.load()) {
            uint8_t levels[3];
            {
                Lock hold(lib.render);
                renderBlock(lib, lib.scratch, levels);
            }
            for (int v = 0; v < 3; ++v) lib.lastLevels[v].store(levels[v]);
            ++blocksDone;
        }
    }
}

win::DWORD WINCALL_STDCALL streamMain(void* parameter) {
    Library& lib = *static_cast<Library*>(parameter);
    SetThreadPriority(GetCurrentThread(), win::THREAD_PRIORITY_TIME_CRITICAL);
    // The sound device is opened here, not by the caller of playOSMEMusicMem, which so returns at
    // once: opening one can take a tenth of a second or more, and as long to find there is none.
    // No lock is held meanwhile, so every export answers at once.
    dsabi::Device* device = nullptr;
    dsabi::Buffer* buffer = nullptr;
    openSound(device, buffer);
    if (buffer != nullptr) {
        lib.nextBlock = 0;
        lib.blocksWritten = lib.blocksPlayed = 0;
        lib.lastPlayBlock = 0;
        feedBuffer(lib, buffer); // the first blocks before the buffer starts
        bool started = false;
        {
            // Published only now, filled: pause and resume never start an empty buffer. A stop
            // that came while the device was opening finds it unpublished; a pause holds it.
            Lock hold(lib.render);
            if (!lib.quit.load()) {
                lib.buffer = buffer;
                if (!lib.paused.load()) buffer->methods->play(buffer, 0, 0, dsabi::playLooping);
                started = true;
            }
        }
        if (started) streamToDevice(lib, buffer);
        {
            Lock hold(lib.render); // no other thread reaches the buffer after this
            lib.buffer = nullptr;
        }
        releaseSound(device, buffer);
        return 0;
    }
    releaseSound(device, nullptr);
    runSilently(lib);
    return 0;
}

// Ends playback: the thread has returned, and with it released the sound objects, when this
// returns. Called with `control` held.
void stopPlayback(Library& lib) {
    if (lib.thread != nullptr) {
        lib.quit.store(true);
        SetEvent(lib.wake);
        WaitForSingleObject(lib.thread, win::INFINITE);
        CloseHandle(lib.thread);
        lib.thread = nullptr;
    }
    lib.playing.store(false);
    lib.paused.store(false);
    if (lib.player != nullptr) {
        Lock hold(lib.render);
        lib.player->stop();
    }
    for (auto& block : lib.blockLevels)
        for (auto& level : block) level.store(0);
    for (auto& level : lib.lastLevels) level.store(0);
}

// Opens the sound device and its looping buffer; both stay null where there is none. Slow (a tenth
// of a second or more): called with no lock held, the results handed over under one.
void openSound(dsabi::Device*& device, dsabi::Buffer*& buffer) {
    device = nullptr;
    buffer = nullptr;
    if (DirectSoundCreate8(nullptr, &device, nullptr) != dsabi::ok || device == nullptr) {
        device = nullptr;
        return;
    }
    device->methods->setCooperativeLevel(device, GetDesktopWindow(), dsabi::levelPriority);
    dsabi::WaveFormat format = {};
    format.formatTag = dsabi::formatPcm;
    format.channels = 2;
    format.samplesPerSec = kOutputRate;
    format.bitsPerSample = 16;
    format.blockAlign = kBytesPerFrame;
    format.avgBytesPerSec = kOutputRate * kBytesPerFrame;
    dsabi::BufferDesc desc = {};
    desc.size = sizeof desc;
    desc.flags = dsabi::bufferGetCurrentPosition2 | dsabi::bufferGlobalFocus;
    desc.bufferBytes = kRingBlocks * kBlockBytes;
    desc.format = &format;
    if (device->methods->createSoundBuffer(device, &desc, &buffer, nullptr) != dsabi::ok ||
        buffer == nullptr) {
        buffer = nullptr;
        device->methods->release(device);
        device = nullptr;
    }
}

int32_t startPlayback(Library& lib, const void* data, int32_t length, int32_t subTune) {
    stopPlayback(lib);
    lib.hasTune = false;
    if (data == nullptr || length <= 0) return lib.lastStatus = replay::statusNoData;
    if (lib.player == nullptr) {
        auto* player = new (std::nothrow) replay::Player(kOutputRate);
        if (player == nullptr) return lib.lastStatus = replay::status::noMemory;
        Lock hold(lib.render);
        lib.player = player;
    }
    int status;
    {
        Lock hold(lib.render);
        status = lib.player->start(static_cast<const uint8_t*>(data), static_cast<size_t>(length),
                                   subTune);
        lib.player->setVolume(lib.volume.load());
    }
    if (status != replay::statusOk) return lib.lastStatus = status;
    lib.quit.store(false);
    lib.paused.store(false);
    ResetEvent(lib.wake);
    win::DWORD id = 0;
    lib.thread = CreateThread(nullptr, 0, streamMain, &lib, 0, &id);
    if (lib.thread == nullptr) {
        stopPlayback(lib);
        return lib.lastStatus = kErrNoThread;
    }
    lib.playing.store(true);
    lib.hasTune = true;
    return lib.lastStatus = replay::statusOk;
}

} // namespace

extern "C" {

REPLAY_EXPORT int32_t OSME_CALL playOSMEMusicMem(const void* data, int32_t length,
                                                 int32_t subTune) {
    const Call call;
    if (!call.admitted) return call.refusal();
    Lock hold(library->control);
    return startPlayback(*library, data, length, subTune);
}

REPLAY_EXPORT int32_t OSME_CALL playOSMEMusicFile(const char* path, int32_t subTune) {
    const Call call;
    if (!call.admitted) return call.refusal();
    if (path == nullptr) return kErrFile;
    win::HANDLE file = CreateFileA(path, win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                   win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == win::INVALID_HANDLE_VALUE || file == nullptr) {
        Lock hold(library->control);
        stopPlayback(*library);
        library->hasTune = false;
        return library->lastStatus = kErrFile;
    }
    win::DWORD high = 0;
    const win::DWORD size = GetFileSize(file, &high);
    int32_t status = replay::status::noMemory; // unless the checks below say otherwise
    if (size == win::INVALID_FILE_SIZE || high != 0 || size > kMaxFileBytes) {
        status = size == win::INVALID_FILE_SIZE ? kErrFile : kErrFileTooLarge;
    } else if (size == 0) {
        status = replay::statusNoData;
    } else if (auto* bytes = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, size))) {
        status = kErrFile;
        win::DWORD done = 0;
        bool ok = true;
        while (ok && done < size) {
            win::DWORD got = 0;
            ok = ReadFile(file, bytes + done, size - done, &got, nullptr) != 0 && got > 0;
            done += got;
        }
        if (ok) {
            Lock hold(library->control);
            status = startPlayback(*library, bytes, static_cast<int32_t>(size), subTune);
        }
        HeapFree(GetProcessHeap(), 0, bytes); // the player keeps its own copy
    }
    CloseHandle(file);
    if (status < 0) {
        Lock hold(library->control);
        stopPlayback(*library);
        library->hasTune = false;
        library->lastStatus = status;
    }
    return status;
}

REPLAY_EXPORT int32_t OSME_CALL setOSMEVolume(int32_t volume) {
    const Call call;
    if (!call.admitted) return 0;
    volume = volume < 0 ? 0 : volume > 100 ? 100 : volume;
    library->volume.store(volume);
    Lock hold(library->render);
    if (library->player != nullptr) library->player->setVolume(volume);
    return 0;
}

REPLAY_EXPORT int32_t OSME_CALL getOSMEChannelVU(int32_t channel) {
    const Call call;
    if (!call.admitted || channel < 0 || channel > 2) return 0;
    Library& lib = *library;
    Lock hold(lib.render); // keeps the buffer alive while its cursor is read
    if (!lib.playing.load()) return 0;
    if (lib.buffer == nullptr) return lib.lastLevels[channel].load(std::memory_order_relaxed);
    dsabi::DWORD play = 0, write = 0;
    if (lib.buffer->methods->getCurrentPosition(lib.buffer, &play, &write) != dsabi::ok) return 0;
    const uint32_t block = (play / kBlockBytes) % kRingBlocks;
    return lib.blockLevels[block][channel].load(std::memory_order_relaxed);
}

REPLAY_EXPORT int32_t OSME_CALL stopOSMEMusic() {
    const Call call;
    if (!call.admitted) return 0;
    Lock hold(library->control);
    stopPlayback(*library);
    return 0;
}

REPLAY_EXPORT int32_t OSME_CALL pauseOSMEMusic() {
    const Call call;
    if (!call.admitted) return 0;
    Lock hold(library->control);
    Library& lib = *library;
    if (!lib.playing.load() || lib.paused.load()) return 0;
    lib.paused.store(true);
    Lock sound(lib.render);
    if (lib.buffer != nullptr) lib.buffer->methods->stop(lib.buffer);
    return 0;
}

REPLAY_EXPORT int32_t OSME_CALL resumeOSMEMusic() {
    const Call call;
    if (!call.admitted) return 0;
    Lock hold(library->control);
    Library& lib = *library;
    if (!lib.playing.load() || !lib.paused.load()) return 0;
    {
        Lock sound(lib.render);
        if (lib.buffer != nullptr) lib.buffer->methods->play(lib.buffer, 0, 0, dsabi::playLooping);
    }
    lib.paused.store(false);
    SetEvent(lib.wake); // the silent clock restarts from here
    return 0;
}

REPLAY_EXPORT int32_t OSME_CALL getOSMEMusicInfo(OsmeMusicInfo* info) {
    if (info == nullptr) return kErrNoRecord;
    __builtin_memset(info, 0, sizeof *info);
    const Call call;
    if (!call.admitted) return call.refusal();
    Lock hold(library->control);
    Library& lib = *library;
    if (!lib.hasTune || lib.player == nullptr)
        return lib.lastStatus < 0 ? lib.lastStatus : replay::statusNotLoaded;
    Lock sound(lib.render);
    const replay::TuneInfo& t = lib.player->info();
    __builtin_memcpy(info->title, t.title, sizeof info->title);
    __builtin_memcpy(info->composer, t.composer, sizeof info->composer);
    info->title[sizeof info->title - 1] = 0;
    info->composer[sizeof info->composer - 1] = 0;
    info->subTune = lib.player->subtune();
    info->subTuneCount = t.subtuneCount;
    info->rate = t.rate;
    // The tagged length by the rule every face shares (FRMS first, at most the cap), rounded.
    const double tagged = playout::taggedSeconds(t, lib.player->subtune());
    info->seconds =
        static_cast<int32_t>((tagged < playout::maxSeconds ? tagged : playout::maxSeconds) + 0.5);
    info->outputRate = kOutputRate;
    if (!lib.playing.load())
        info->status = 2; // stopped by a call, whatever its exit routine did
    else if (lib.player->state() == replay::PlayState::faulted)
        info->status = -1; // the tune stopped itself
    else
        info->status = lib.paused.load() ? 1 : 0;
    return 0;
}

// The entry point: makes the library's state on attach and ends playback on detach.
win::BOOL WINCALL_STDCALL replayLibraryEntry(void*, win::DWORD reason, void*) {
    if (reason == win::DLL_PROCESS_ATTACH) {
        if (library != nullptr) return 1;
        void* memory = HeapAlloc(GetProcessHeap(), win::HEAP_ZERO_MEMORY, sizeof(Library));
        if (memory == nullptr) return 0;
        library = new (memory) Library;
        InitializeCriticalSection(&library->control);
        InitializeCriticalSection(&library->render);
        library->wake = CreateEventA(nullptr, 0, 0, nullptr);
        if (library->wake == nullptr) {
            DeleteCriticalSection(&library->render);
            DeleteCriticalSection(&library->control);
            HeapFree(GetProcessHeap(), 0, memory);
            library = nullptr;
            return 0;
        }
        closing.store(false);
    } else if (reason == win::DLL_PROCESS_DETACH && library != nullptr) {
        closing.store(true); // calls from now on are refused
        while (callsInFlight.load() != 0) Sleep(kDrainPollMs);
        {
            Lock hold(library->control);
            stopPlayback(*library);
        }
        delete library->player;
        CloseHandle(library->wake);
        DeleteCriticalSection(&library->render);
        DeleteCriticalSection(&library->control);
        library->~Library();
        HeapFree(GetProcessHeap(), 0, library);
        library = nullptr;
    }
    return 1;
}

} // extern "C"
