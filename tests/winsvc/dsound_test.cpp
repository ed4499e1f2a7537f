// The built-in sound-buffer service (DSOUND.dll, ordinal 11) as a DLL uses it, over SDL's audio
// drivers: "disk" writes what the device received to a file, "dummy" consumes it silently.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dsound_abi.h"
#include "winsvc/winsvc.h"

using namespace dsabi;

namespace {

CreateDeviceFunction createDevice() {
    winsvc::HMODULE module = winsvc::LoadLibraryA("DSOUND.dll");
    EXPECT_NE(module, nullptr);
    auto fn = reinterpret_cast<CreateDeviceFunction>(
        winsvc::GetProcAddress(module, reinterpret_cast<const char*>(createDeviceOrdinal)));
    EXPECT_NE(fn, nullptr);
    winsvc::FreeLibrary(module);
    return fn;
}

WaveFormat pcm16(uint16_t channels, uint32_t rate) {
    auto block = static_cast<uint16_t>(channels * 2);
    return WaveFormat{formatPcm, channels, rate, rate * block, block, 16, 0};
}

BufferDesc streamingDesc(WaveFormat* format, DWORD bytes) {
    return BufferDesc{sizeof(BufferDesc),
                      bufferGetCurrentPosition2 | bufferGlobalFocus,
                      bytes,
                      0,
                      format,
                      Guid{}};
}

// The test pattern: sample s of the ring (interleaved) holds a value that is never silence.
int16_t patternAt(std::size_t sample) {
    return static_cast<int16_t>(1 + sample % 32000);
}

void fillWithPattern(Buffer* b, DWORD offset, DWORD bytes, DWORD ringBytes) {
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(b->methods->lock(b, offset, bytes, &p1, &n1, &p2, &n2, 0), ok);
    ASSERT_EQ(n1 + n2, bytes);
    auto* s1 = static_cast<int16_t*>(p1);
    for (DWORD i = 0; i < n1 / 2; ++i) s1[i] = patternAt(offset / 2 + i);
    auto* s2 = static_cast<int16_t*>(p2);
    for (DWORD i = 0; i < n2 / 2; ++i) s2[i] = patternAt(((offset + n1) % ringBytes) / 2 + i);
    ASSERT_EQ(b->methods->unlock(b, p1, n1, p2, n2), ok);
}

DWORD playCursor(Buffer* b) {
    DWORD play = 0xDEAD, write = 0xDEAD;
    EXPECT_EQ(b->methods->getCurrentPosition(b, &play, &write), ok);
    return play;
}

DWORD status(Buffer* b) {
    DWORD s = 0xDEAD;
    EXPECT_EQ(b->methods->getStatus(b, &s), ok);
    return s;
}

// Polls until the play cursor has moved `bytes` past `from` (modulo the ring); false after 5 s.
bool waitForProgress(Buffer* b, DWORD from, DWORD bytes, DWORD ringBytes) {
    for (int i = 0; i < 2500; ++i) {
        if ((playCursor(b) + ringBytes - from) % ringBytes >= bytes) return true;
        SDL_Delay(2);
    }
    return false;
}

std::vector<int16_t> readSamples(const std::string& path) {
    std::vector<int16_t> samples;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return samples;
    int16_t s;
    while (std::fread(&s, sizeof s, 1, f) == 1) samples.push_back(s);
    std::fclose(f);
    return samples;
}

class WinsvcSound : public testing::Test {
  protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        diskFile_ = testing::TempDir() + "winsvc_sound_" + std::to_string(getpid()) + "_" +
                    info->name() + ".raw";
        useDriver("disk");
        create_ = createDevice();
        ASSERT_NE(create_, nullptr);
    }
    void TearDown() override {
        std::remove(diskFile_.c_str());
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the service left SDL audio running";
    }
    void useDriver(const char* driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", diskFile_.c_str(), 1);
    }
    Device* newDevice() {
        Device* d = nullptr;
        EXPECT_EQ(create_(nullptr, &d, nullptr), ok);
        if (d != nullptr) {
            EXPECT_EQ(d->methods->setCooperativeLevel(d, nullptr, levelPriority), ok);
        }
        return d;
    }
    Buffer* newBuffer(Device* d, WaveFormat format, DWORD bytes) {
        BufferDesc desc = streamingDesc(&format, bytes);
        Buffer* b = nullptr;
        EXPECT_EQ(d->methods->createSoundBuffer(d, &desc, &b, nullptr), ok);
        return b;
    }
    CreateDeviceFunction create_ = nullptr;
    std::string diskFile_;
};

TEST_F(WinsvcSound, WithoutADriverCreationFailsAndLeavesNothingBehind) {
    useDriver("no-such-driver");
    Device* d = reinterpret_cast<Device*>(0x1);
    EXPECT_EQ(create_(nullptr, &d, nullptr), errNoDriver);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);

    // A driver whose device cannot open (its output file cannot be made): the buffer fails.
    useDriver("disk");
    setenv("SDL_DISKAUDIOFILE", "/nonexistent-folder/out.raw", 1);
    d = newDevice();
    ASSERT_NE(d, nullptr);
    WaveFormat format = pcm16(2, 44100);
    BufferDesc desc = streamingDesc(&format, 16384);
    Buffer* b = reinterpret_cast<Buffer*>(0x1);
    EXPECT_EQ(d->methods->createSoundBuffer(d, &desc, &b, nullptr), errNoDriver);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(d->methods->release(d), 0u);
}

TEST_F(WinsvcSound, DevicesOtherThanTheDefaultOutputAndBadArgumentsAreRefused) {
    useDriver("dummy");
    Device* d = nullptr;
    const Guid other{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(create_(&other, &d, nullptr), errNoDriver);
    EXPECT_EQ(d, nullptr);
    int outer = 0;
    EXPECT_NE(create_(nullptr, &d, &outer), ok);
    EXPECT_EQ(d, nullptr);
    EXPECT_NE(create_(nullptr, nullptr, nullptr), ok);
    // The system's "default playback" identifier names the default output.
    const Guid defaultPlayback{
        0xdef00000, 0x9c6d, 0x47ed, {0xaa, 0xf1, 0x4d, 0xda, 0x8f, 0x2b, 0x5c, 0x03}};
    ASSERT_EQ(create_(&defaultPlayback, &d, nullptr), ok);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->methods->release(d), 0u);
}

TEST_F(WinsvcSound, BufferDescriptionsOutsideTheServiceAreRefused) {
    useDriver("dummy");
    Device* d = newDevice();
    ASSERT_NE(d, nullptr);
    struct Case {
        const char* what;
        WaveFormat format;
        DWORD bytes;
        DWORD flags;
        DWORD descSize;
        HRESULT expected;
    };
    const DWORD full = sizeof(BufferDesc);
    const WaveFormat eightBit{formatPcm, 1, 22050, 22050, 1, 8, 0};
    const WaveFormat badAlign{formatPcm, 2, 44100, 44100 * 4, 2, 16, 0};
    const WaveFormat floatFormat{3, 2, 44100, 44100 * 8, 8, 32, 0};
    const Case cases[] = {
        {"8-bit", eightBit, 4096, 0, full, errInvalidParam},
        {"3 channels", pcm16(3, 44100), 6144, 0, full, errInvalidParam},
        {"0 channels", pcm16(0, 44100), 4096, 0, full, errInvalidParam},
        {"7999 Hz", pcm16(1, 7999), 4096, 0, full, errInvalidParam},
        {"96001 Hz", pcm16(1, 96001), 4096, 0, full, errInvalidParam},
        {"block align", badAlign, 4096, 0, full, errInvalidParam},
        {"float", floatFormat, 4096, 0, full, errInvalidParam},
        {"no bytes", pcm16(2, 44100), 0, 0, full, errInvalidParam},
        {"half a frame", pcm16(2, 44100), 4098, 0, full, errInvalidParam},
        {"too large", pcm16(2, 44100), 0x10000000, 0, full, errInvalidParam},
        {"description size", pcm16(2, 44100), 4096, 0, full + 4, errInvalidParam},
        {"primary", pcm16(2, 44100), 0, bufferPrimary, full, errUnsupported},
    };
    for (const Case& c : cases) {
        WaveFormat format = c.format;
        BufferDesc desc = streamingDesc(&format, c.bytes);
        desc.flags |= c.flags;
        desc.size = c.descSize;
        Buffer* b = reinterpret_cast<Buffer*>(0x1);
        EXPECT_EQ(d->methods->createSoundBuffer(d, &desc, &b, nullptr), c.expected) << c.what;
        EXPECT_EQ(b, nullptr) << c.what;
    }
    BufferDesc noFormat = streamingDesc(nullptr, 4096);
    Buffer* b = nullptr;
    EXPECT_EQ(d->methods->createSoundBuffer(d, &noFormat, &b, nullptr), errInvalidParam);
    EXPECT_EQ(d->methods->createSoundBuffer(d, nullptr, &b, nullptr), errInvalidParam);

    // The edges of what is supported, and the older description without the 3D field.
    for (WaveFormat format : {pcm16(1, 8000), pcm16(2, 96000), pcm16(1, 44100)}) {
        BufferDesc desc = streamingDesc(&format, 4 * 1024);
        if (format.samplesPerSec == 44100)
            desc.size = 16 + sizeof(void*); // up to the format pointer
        ASSERT_EQ(d->methods->createSoundBuffer(d, &desc, &b, nullptr), ok) << format.samplesPerSec;
        EXPECT_EQ(b->methods->release(b), 0u);
    }
    EXPECT_EQ(d->methods->release(d), 0u);
}

TEST_F(WinsvcSound, LockHandsOutTheRingInOneOrTwoParts) {
    useDriver("dummy");
    Device* d = newDevice();
    ASSERT_NE(d, nullptr);
    const DWORD size = 8000; // 2000 stereo frames
    Buffer* b = newBuffer(d, pcm16(2, 22050), size);
    ASSERT_NE(b, nullptr);

    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(b->methods->lock(b, 0, 0, &p1, &n1, &p2, &n2, lockEntireBuffer), ok);
    ASSERT_EQ(n1, size);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0u);
    auto* ring = static_cast<unsigned char*>(p1);
    for (DWORD i = 0; i < size; ++i) ASSERT_EQ(ring[i], 0) << "the ring starts silent, byte " << i;
    EXPECT_EQ(b->methods->unlock(b, p1, n1, nullptr, 0), ok);

    struct Case {
        DWORD offset, bytes, flags;
        DWORD first, second; // expected part lengths; the first starts at offset
    };
    const Case cases[] = {
        {0, 4000, 0, 4000, 0},
        {4000, 4000, 0, 4000, 0},
        {6000, 4000, 0, 2000, 2000},
        {7996, 8000, 0, 4, 7996},
        {4, 8, 0, 8, 0},
        {100, 50, lockEntireBuffer, 7900, 100},
        {0, 4000, lockFromWriteCursor, 4000, 0}, // stopped at 0: the write cursor is the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " + " << c.bytes << " flags " << c.flags);
        ASSERT_EQ(b->methods->lock(b, c.offset, c.bytes, &p1, &n1, &p2, &n2, c.flags), ok);
        DWORD start = (c.flags & lockFromWriteCursor) ? 0 : c.offset;
        EXPECT_EQ(static_cast<unsigned char*>(p1), ring + start);
        EXPECT_EQ(n1, c.first);
        EXPECT_EQ(p2, c.second != 0 ? ring : nullptr);
        EXPECT_EQ(n2, c.second);
        EXPECT_EQ(b->methods->unlock(b, p1, n1, p2, n2), ok);
    }
    // Without a second pointer only the part up to the ring's end is handed out.
    ASSERT_EQ(b->methods->lock(b, 6000, 4000, &p1, &n1, nullptr, nullptr, 0), ok);
    EXPECT_EQ(n1, 2000u);
    // Ranges outside the ring, and unlocks of memory that is not the ring.
    EXPECT_EQ(b->methods->lock(b, size, 4, &p1, &n1, &p2, &n2, 0), errInvalidParam);
    EXPECT_EQ(b->methods->lock(b, 0, size + 4, &p1, &n1, &p2, &n2, 0), errInvalidParam);
    EXPECT_EQ(b->methods->lock(b, 0, 0, &p1, &n1, &p2, &n2, 0), errInvalidParam);
    EXPECT_EQ(b->methods->lock(b, 0, 4, nullptr, &n1, &p2, &n2, 0), errInvalidParam);
    unsigned char elsewhere[16];
    EXPECT_EQ(b->methods->unlock(b, elsewhere, 16, nullptr, 0), errInvalidParam);
    EXPECT_EQ(b->methods->unlock(b, ring + 7990, 16, nullptr, 0), errInvalidParam);

    // What is written through one lock is there for the next.
    fillWithPattern(b, 6000, 4000, size);
    ASSERT_EQ(b->methods->lock(b, 0, 0, &p1, &n1, &p2, &n2, lockEntireBuffer), ok);
    auto* samples = static_cast<int16_t*>(p1);
    for (DWORD s = 0; s < 1000; ++s) EXPECT_EQ(samples[s], patternAt(s)) << s;
    for (DWORD s = 1000; s < 3000; ++s) EXPECT_EQ(samples[s], 0) << s;
    for (DWORD s = 3000; s < 4000; ++s) EXPECT_EQ(samples[s], patternAt(s)) << s;
    EXPECT_EQ(b->methods->release(b), 0u);
    EXPECT_EQ(d->methods->release(d), 0u);
}

TEST_F(WinsvcSound, FormatStatusAndPosition) {
    useDriver("dummy");
    Device* d = newDevice();
    ASSERT_NE(d, nullptr);
    const WaveFormat asked = pcm16(1, 32000);
    Buffer* b = newBuffer(d, asked, 6400);
    ASSERT_NE(b, nullptr);

    WaveFormat got{};
    DWORD written = 0;
    EXPECT_EQ(b->methods->getFormat(b, nullptr, 0, &written), ok);
    EXPECT_EQ(written, 18u); // the size the caller must offer
    EXPECT_EQ(b->methods->getFormat(b, &got, 16, &written), errInvalidParam);
    ASSERT_EQ(b->methods->getFormat(b, &got, sizeof got, &written), ok);
    EXPECT_EQ(std::memcmp(&got, &asked, sizeof got), 0);

    EXPECT_EQ(status(b), 0u);
    EXPECT_EQ(b->methods->setCurrentPosition(b, 1001), ok);
    EXPECT_EQ(playCursor(b), 1000u); // whole frames
    EXPECT_EQ(b->methods->setCurrentPosition(b, 6400), errInvalidParam);
    EXPECT_EQ(playCursor(b), 1000u);
    EXPECT_EQ(b->methods->play(b, 0, 0, playLooping), ok);
    EXPECT_EQ(status(b), statusPlaying | statusLooping);
    EXPECT_EQ(b->methods->restore(b), ok);
    EXPECT_EQ(b->methods->stop(b), ok);
    EXPECT_EQ(status(b), 0u);
    EXPECT_EQ(b->methods->getStatus(b, nullptr), errInvalidParam);
    EXPECT_EQ(b->methods->setVolume(b, 0), errUnsupported);
    void* other = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(b->methods->queryInterface(b, nullptr, &other), errNoInterface);
    EXPECT_EQ(other, nullptr);

    EXPECT_EQ(b->methods->addRef(b), 2u);
    EXPECT_EQ(b->methods->release(b), 1u);
    EXPECT_EQ(b->methods->release(b), 0u);
    EXPECT_EQ(d->methods->release(d), 0u);
}

// A known pattern in the ring comes out of the device in order; a stop holds the position (the
// device meanwhile outputs silence) and play continues from it.
TEST_F(WinsvcSound, DeviceReceivesTheRingInOrderAcrossStopAndPlay) {
    Device* d = newDevice();
    ASSERT_NE(d, nullptr);
    const DWORD size = 65536; // 16384 stereo frames, 0.37 s at 44.1 kHz
    Buffer* b = newBuffer(d, pcm16(2, 44100), size);
    ASSERT_NE(b, nullptr);
    fillWithPattern(b, 40000, size, size); // all of it, through a lock that wraps

    ASSERT_EQ(b->methods->play(b, 0, 0, playLooping), ok);
    ASSERT_TRUE(waitForProgress(b, 0, 16384, size));
    // While playing, the write cursor leads the play cursor by what the device holds: a few ms.
    DWORD play = 0, write = 0;
    ASSERT_EQ(b->methods->getCurrentPosition(b, &play, &write), ok);
    const DWORD lead = (write + size - play) % size;
    EXPECT_GT(lead, 0u);
    EXPECT_LE(lead, 44100u * 4 * 20 / 1000) << "more than 20 ms";
    ASSERT_EQ(b->methods->stop(b), ok);
    const DWORD stoppedAt = playCursor(b);
    SDL_Delay(60);
    EXPECT_EQ(playCursor(b), stoppedAt);
    EXPECT_EQ(status(b), 0u);

    ASSERT_EQ(b->methods->play(b, 0, 0, playLooping), ok);
    ASSERT_TRUE(waitForProgress(b, stoppedAt, 8192, size));
    ASSERT_EQ(b->methods->stop(b), ok);
    const DWORD end = playCursor(b);
    EXPECT_EQ(b->methods->release(b), 0u); // closes the device and its file
    EXPECT_EQ(d->methods->release(d), 0u);

    // The file: silence before the first play, the pattern, silence while stopped, the pattern
    // from where it stopped, silence. Every non-silent sample is the ring's next one.
    std::vector<int16_t> out = readSamples(diskFile_);
    std::size_t heard = 0, gaps = 0, zeroRun = 0;
    for (int16_t s : out) {
        if (s == 0) {
            ++zeroRun;
            continue;
        }
        if (heard > 0 && zeroRun >= 2 * 256) ++gaps; // a stretch of silence inside the stream
        zeroRun = 0;
        ASSERT_EQ(s, patternAt(heard % (size / 2))) << "output sample " << heard;
        ++heard;
    }
    EXPECT_EQ(heard % (size / 2), end / 2);
    EXPECT_GE(heard, (16384u + 8192u) / 2);
    EXPECT_EQ(gaps, 1u);
}

TEST_F(WinsvcSound, PlayWithoutLoopingEndsAtTheRingsEnd) {
    Device* d = newDevice();
    ASSERT_NE(d, nullptr);
    const DWORD size = 3200; // 0.2 s of mono at 8 kHz
    Buffer* b = newBuffer(d, pcm16(1, 8000), size);
    ASSERT_NE(b, nullptr);
    fillWithPattern(b, 0, size, size);
    ASSERT_EQ(b->methods->play(b, 0, 0, 0), ok);
    EXPECT_EQ(status(b), statusPlaying);
    for (int i = 0; i < 2500 && status(b) != 0; ++i) SDL_Delay(2);
    EXPECT_EQ(status(b), 0u);
    EXPECT_EQ(b->methods->release(b), 0u);
    EXPECT_EQ(d->methods->release(d), 0u);
    std::vector<int16_t> out = readSamples(diskFile_);
    std::size_t heard = 0;
    for (int16_t s : out) {
        if (s == 0) continue;
        ASSERT_LT(heard, size / 2) << "played past the end";
        ASSERT_EQ(s, patternAt(heard));
        ++heard;
    }
    EXPECT_EQ(heard, size / 2);
}

TEST_F(WinsvcSound, SilentDriverConsumesInRealTime) {
    useDriver("dummy");
    Device* d = newDevice();
    ASSERT_NE(d, nullptr);
    const DWORD size = 48000 * 4; // one second of stereo at 48 kHz
    Buffer* b = newBuffer(d, pcm16(2, 48000), size);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->methods->play(b, 0, 0, playLooping), ok);
    SDL_Delay(20);
    const DWORD from = playCursor(b);
    const Uint64 t0 = SDL_GetPerformanceCounter();
    SDL_Delay(300);
    const DWORD to = playCursor(b);
    const double seconds = double(SDL_GetPerformanceCounter() - t0) / SDL_GetPerformanceFrequency();
    const double rate = double((to + size - from) % size) / 4 / seconds;
    EXPECT_GT(rate, 48000 * 0.25); // a starved audio thread falls behind, never ahead
    EXPECT_LT(rate, 48000 * 1.5);
    EXPECT_EQ(b->methods->release(b), 0u);
    EXPECT_EQ(d->methods->release(d), 0u);
}

// The service keeps its own reference on SDL's audio: the program's reference outlives it, and
// a device released before its buffer stays until the buffer goes.
TEST_F(WinsvcSound, SdlAudioReferenceAndReleaseOrder) {
    useDriver("dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
    Device* d = newDevice();
    ASSERT_NE(d, nullptr);
    Buffer* b = newBuffer(d, pcm16(2, 44100), 4096);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(d->methods->release(d), 0u); // the caller's reference is gone
    EXPECT_EQ(b->methods->play(b, 0, 0, playLooping), ok);
    EXPECT_EQ(status(b), statusPlaying | statusLooping);
    EXPECT_EQ(b->methods->release(b), 0u);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u); // the program's own reference
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The program shuts SDL down while a buffer plays: the buffer stays usable (its output ended) and
// a new device works afterwards.
TEST_F(WinsvcSound, SdlQuitWhileABufferPlaysIsHarmless) {
    useDriver("dummy");
    Device* d = newDevice();
    ASSERT_NE(d, nullptr);
    const DWORD size = 8192;
    Buffer* b = newBuffer(d, pcm16(2, 44100), size);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->methods->play(b, 0, 0, playLooping), ok);
    ASSERT_TRUE(waitForProgress(b, 0, 1024, size));
    SDL_Quit();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    const DWORD at = playCursor(b);
    SDL_Delay(30);
    EXPECT_EQ(playCursor(b), at); // nothing takes from the ring any more
    fillWithPattern(b, 0, size, size);
    EXPECT_EQ(b->methods->stop(b), ok);
    EXPECT_EQ(b->methods->play(b, 0, 0, playLooping), ok);
    EXPECT_EQ(b->methods->release(b), 0u);
    EXPECT_EQ(d->methods->release(d), 0u);

    d = newDevice();
    ASSERT_NE(d, nullptr);
    b = newBuffer(d, pcm16(2, 44100), size);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->methods->play(b, 0, 0, playLooping), ok);
    EXPECT_TRUE(waitForProgress(b, 0, 1024, size));
    EXPECT_EQ(b->methods->release(b), 0u);
    EXPECT_EQ(d->methods->release(d), 0u);
}

// ---- process exit while DLL threads run inside the layer --------------------------------------

struct Busy {
    Buffer* buffer;
    winsvc::HANDLE event;
    winsvc::CRITICAL_SECTION section;
};
Busy* gBusy; // reachable, so that what the threads hold at exit is no leak

winsvc::DWORD WINCALL_STDCALL pollSound(void*) {
    Buffer* b = gBusy->buffer;
    for (;;) {
        DWORD play, write, st;
        b->methods->getCurrentPosition(b, &play, &write);
        b->methods->getStatus(b, &st);
        void *p1, *p2;
        DWORD n1, n2;
        if (b->methods->lock(b, write, 1024, &p1, &n1, &p2, &n2, 0) == ok)
            b->methods->unlock(b, p1, n1, p2, n2);
        winsvc::Sleep(1);
    }
}

winsvc::DWORD WINCALL_STDCALL pingEvent(void*) {
    for (;;) {
        winsvc::SetEvent(gBusy->event);
        winsvc::WaitForSingleObject(gBusy->event, 2);
        winsvc::EnterCriticalSection(&gBusy->section);
        winsvc::Sleep(0);
        winsvc::LeaveCriticalSection(&gBusy->section);
    }
}

// The child: a playing buffer and threads busy in the layer; then the process exits normally,
// running its exit handlers while the threads go on.
[[noreturn]] void runBusyChild() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    gBusy = new Busy;
    Device* d = nullptr;
    if (createDevice()(nullptr, &d, nullptr) != ok) std::_Exit(10);
    WaveFormat format = pcm16(2, 44100);
    BufferDesc desc = streamingDesc(&format, 16384);
    if (d->methods->createSoundBuffer(d, &desc, &gBusy->buffer, nullptr) != ok) std::_Exit(11);
    gBusy->buffer->methods->play(gBusy->buffer, 0, 0, playLooping);
    gBusy->event = winsvc::CreateEventA(nullptr, 0, 0, nullptr);
    winsvc::InitializeCriticalSection(&gBusy->section);
    for (int i = 0; i < 2; ++i) {
        winsvc::CreateThread(nullptr, 0, pollSound, nullptr, 0, nullptr);
        winsvc::CreateThread(nullptr, 0, pingEvent, nullptr, 0, nullptr);
    }
    winsvc::Sleep(15);
    std::exit(0);
}

TEST(WinsvcExit, ProcessExitsCleanlyWhileThreadsRunInsideTheLayer) {
    for (int run = 0; run < 10; ++run) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) runBusyChild();
        int wstatus = 0;
        pid_t done = 0;
        for (int i = 0; i < 1000 && done == 0; ++i) { // 10 s
            done = waitpid(child, &wstatus, WNOHANG);
            if (done == 0) usleep(10000);
        }
        if (done == 0) {
            kill(child, SIGKILL);
            waitpid(child, &wstatus, 0);
            FAIL() << "run " << run << ": the process hung at exit";
        }
        ASSERT_TRUE(WIFEXITED(wstatus)) << "run " << run << ": ended by signal "
                                        << (WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0);
        ASSERT_EQ(WEXITSTATUS(wstatus), 0) << "run " << run;
    }
}

} // namespace

namespace {

// Makes a device and a 120 ms buffer as the replay library does, then releases both. Returns
// whether a buffer (an open sound stream) could be made.
bool openAndCloseStream() {
    Device* device = nullptr;
    if (createDevice()(nullptr, &device, nullptr) != ok || device == nullptr) return false;
    WaveFormat format = pcm16(2, 44100);
    BufferDesc desc = streamingDesc(&format, 4 * 441 * 12);
    Buffer* buffer = nullptr;
    const bool made = device->methods->createSoundBuffer(device, &desc, &buffer, nullptr) == ok;
    if (made) buffer->methods->release(buffer);
    device->methods->release(device);
    return made;
}

// With the default drivers on a machine without a sound card the sound system's libraries report
// every failed probe on standard error; none of that may reach the terminal. (On a machine with a
// card the open succeeds and nothing is printed either.) Run in a child with a fresh SDL.
TEST(SoundStartDeathTest, DefaultDriversPrintNothingWhereThereIsNoCard) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("SDL_AUDIODRIVER");
            openAndCloseStream();
            std::_Exit(winsvc::openSoundStreamCount() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
}

TEST(SoundStreams, ABufferHoldsOneStreamUntilItsReleaseEvenPastItsDevice) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::size_t before = winsvc::openSoundStreamCount();
    Device* device = nullptr;
    ASSERT_EQ(createDevice()(nullptr, &device, nullptr), ok);
    EXPECT_EQ(winsvc::openSoundStreamCount(), before); // a device alone opens nothing
    WaveFormat format = pcm16(2, 44100);
    BufferDesc desc = streamingDesc(&format, 4 * 441 * 12);
    Buffer* buffer = nullptr;
    ASSERT_EQ(device->methods->createSoundBuffer(device, &desc, &buffer, nullptr), ok);
    EXPECT_EQ(winsvc::openSoundStreamCount(), before + 1);
    device->methods->release(device); // the buffer keeps the device and its stream
    EXPECT_EQ(winsvc::openSoundStreamCount(), before + 1);
    buffer->methods->release(buffer);
    EXPECT_EQ(winsvc::openSoundStreamCount(), before);
}

std::vector<std::string> startEvents(const std::string& path) {
    std::vector<std::string> names;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            std::string text(line);
            const auto space = text.find(' ');
            if (space == std::string::npos) continue;
            names.push_back(text.substr(space + 1, text.find_last_not_of('\n') - space));
        }
        std::fclose(f);
    }
    return names;
}

// A program that holds the sound system's start until its first frame is on the screen sees the
// frame recorded first, whichever thread asks for a device and however early.
TEST(SoundStart, AHeldStartWaitsForTheReleaseAndTheOrderIsRecorded) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string path = ::testing::TempDir() + "start_order.txt";
    std::remove(path.c_str());
    setenv("INTRO_START_ORDER", path.c_str(), 1);
    winsvc::holdSoundStart();
    bool made = false;
    std::thread library([&] { made = openAndCloseStream(); });
    // Well within the hold's bound, the device is still waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(startEvents(path).empty());
    winsvc::recordStartEvent("first launcher frame");
    winsvc::releaseSoundStart();
    library.join();
    unsetenv("INTRO_START_ORDER");
    EXPECT_TRUE(made);
    EXPECT_EQ(startEvents(path), (std::vector<std::string>{"first launcher frame", "audio start",
                                                           "audio device opened"}));
}

} // namespace
