// The sound-buffer service (DSOUND.dll) over SDL2 audio: the device object and streaming
// secondary buffers, with the method tables of dsound_abi.h.
//
// Each buffer is a ring of its own bytes that the caller fills through lock/unlock, and one SDL
// output device opened at the buffer's own format (SDL converts when the hardware differs). The
// device's callback copies from the ring at the play position and advances it; while the buffer
// is stopped the callback outputs silence and the position stays.
//
// Known inaccuracies:
// - The play cursor is the count of bytes the output device has taken from the ring, not the
//   sample being heard; the write cursor leads it by one device period (about 10 ms), the part
//   of the stream the device holds, whether or not that much is still queued.
// - Releasing the device object while buffers remain keeps it alive until the last buffer is
//   released (the system would make those buffers unusable instead).
// - Volume, pan, frequency, capabilities, primary buffers, 3D and notification interfaces are
//   not provided (errUnsupported / errNoInterface).
// - When the program shuts SDL down (SDL_Quit) while a buffer is open, its output ends and its
//   play cursor stands still; the buffer stays valid.
#include "winsvc/winsvc_builtins.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

namespace winsvc::detail {
namespace {

using namespace dsabi;

constexpr DWORD kMinRate = 8000;
constexpr DWORD kMaxRate = 96000;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint16_t kMaxChannels = 2;
constexpr DWORD kMinBufferBytes = 4;          // the system's smallest buffer
constexpr DWORD kMaxBufferBytes = 0x0FFFFFFF; // and its largest
// Output device period: the smallest power of two of frames that lasts at least 1/100 s
// (512 frames at 44.1 and 48 kHz: 11.6 and 10.7 ms).
constexpr DWORD kPeriodsPerSecond = 100;
constexpr DWORD kMinPeriodFrames = 128;
// Descriptions without the trailing 3D algorithm field are as valid as full ones.
constexpr DWORD kShortDescSize = offsetof(BufferDesc, algorithm3d);

// Serialises this layer's SDL set-up and tear-down calls (SDL's subsystem counts are not
// thread-safe). Never destroyed: a DLL thread may still release a buffer while the process exits.
std::mutex& sdlLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Sound streams open now (one per buffer: its output device).
std::atomic<std::size_t> gOpenStreams{0};

// The ALSA library reports every failed probe of a missing card on standard error, which reads as a
// crash to whoever started the program. Its reports go nowhere instead; SDL's own error for the
// failed open is still returned to the caller, which then plays silently. The library is the
// one SDL loads (the same file, so the same process-wide handler); it stays loaded.
extern "C" void quietAlsaReport(const char*, int, const char*, int, const char*, ...) {}

void silenceSoundLibraryReports() {
    using ReportHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(ReportHandler);
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return; // no ALSA here: nothing to silence
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(quietAlsaReport);
}

struct SoundDevice {
    Device iface; // first, so that the object's address is the interface pointer
    std::mutex lock;
    ULONG references; // the caller's, as addRef/release report them
    ULONG buffers;    // live buffers made by this device: they keep it
};

struct SoundBuffer {
    Buffer iface; // first, as above
    std::atomic<ULONG> references;
    SoundDevice* device;
    WaveFormat format;
    DWORD size;
    DWORD periodBytes; // what the output device takes per callback
    unsigned char* ring;
    SDL_AudioDeviceID output;
    bool outputStarted; // the SDL device runs from the first play until release (sdlLock)

    // Shared with the output device's callback.
    std::mutex lock;
    DWORD playPosition;
    bool playing;
    bool looping;
};

static_assert(std::is_standard_layout_v<SoundDevice> && offsetof(SoundDevice, iface) == 0);
static_assert(std::is_standard_layout_v<SoundBuffer> && offsetof(SoundBuffer, iface) == 0);

SoundDevice* deviceOf(Device* self) {
    return reinterpret_cast<SoundDevice*>(self);
}
SoundBuffer* bufferOf(Buffer* self) {
    return reinterpret_cast<SoundBuffer*>(self);
}

// ---- the output device's side ----------------------------------------------------------------

void SDLCALL fillFromRing(void* userdata, Uint8* out, int length) {
    auto* b = static_cast<SoundBuffer*>(userdata);
    auto left = static_cast<DWORD>(length);
    std::lock_guard<std::mutex> g(b->lock);
    while (b->playing && left > 0) {
        DWORD chunk = b->size - b->playPosition;
        if (chunk > left) chunk = left;
        std::memcpy(out, b->ring + b->playPosition, chunk);
        out += chunk;
        left -= chunk;
        b->playPosition += chunk;
        if (b->playPosition == b->size) {
            b->playPosition = 0;
            if (!b->looping) b->playing = false; // a one-shot play ends at the ring's end
        }
    }
    if (left > 0) std::memset(out, 0, left);
}

DWORD writeCursor(const SoundBuffer* b) {
    if (!b->playing) return b->playPosition;
    return (b->playPosition + b->periodBytes) % b->size;
}

// ---- buffer methods ----------------------------------------------------------------------------

HRESULT WINCALL_STDCALL bufferQueryInterface(Buffer*, const Guid*, void** out) {
    if (out != nullptr) *out = nullptr;
    return errNoInterface;
}

ULONG WINCALL_STDCALL bufferAddRef(Buffer* self) {
    return ++bufferOf(self)->references;
}

void dropDevice(SoundDevice* d, bool caller, ULONG* callerReferencesLeft);

ULONG WINCALL_STDCALL bufferRelease(Buffer* self) {
    SoundBuffer* b = bufferOf(self);
    ULONG left = --b->references;
    if (left != 0) return left;
    {
        // Closing waits for a callback in progress; none runs afterwards.
        std::lock_guard<std::mutex> g(sdlLock());
        SDL_CloseAudioDevice(b->output);
    }
    --gOpenStreams;
    SoundDevice* device = b->device;
    delete[] b->ring;
    delete b;
    dropDevice(device, false, nullptr);
    return 0;
}

HRESULT WINCALL_STDCALL bufferGetCaps(Buffer*, void*) {
    return errUnsupported;
}

HRESULT WINCALL_STDCALL bufferGetCurrentPosition(Buffer* self, DWORD* play, DWORD* write) {
    if (play == nullptr && write == nullptr) return errInvalidParam;
    SoundBuffer* b = bufferOf(self);
    std::lock_guard<std::mutex> g(b->lock);
    if (play != nullptr) *play = b->playPosition;
    if (write != nullptr) *write = writeCursor(b);
    return ok;
}

HRESULT WINCALL_STDCALL bufferGetFormat(Buffer* self, WaveFormat* format, DWORD size,
                                        DWORD* written) {
    if (format == nullptr) {
        if (written == nullptr) return errInvalidParam;
        *written = sizeof(WaveFormat); // the size the caller needs
        return ok;
    }
    if (size < sizeof(WaveFormat)) return errInvalidParam;
    std::memcpy(format, &bufferOf(self)->format, sizeof(WaveFormat));
    if (written != nullptr) *written = sizeof(WaveFormat);
    return ok;
}

HRESULT WINCALL_STDCALL bufferGetVolume(Buffer*, LONG*) {
    return errUnsupported;
}
HRESULT WINCALL_STDCALL bufferGetPan(Buffer*, LONG*) {
    return errUnsupported;
}
HRESULT WINCALL_STDCALL bufferGetFrequency(Buffer*, DWORD*) {
    return errUnsupported;
}

HRESULT WINCALL_STDCALL bufferGetStatus(Buffer* self, DWORD* status) {
    if (status == nullptr) return errInvalidParam;
    SoundBuffer* b = bufferOf(self);
    std::lock_guard<std::mutex> g(b->lock);
    *status = b->playing ? (statusPlaying | (b->looping ? statusLooping : 0)) : 0;
    return ok;
}

HRESULT WINCALL_STDCALL bufferInitialize(Buffer*, Device*, const BufferDesc*) {
    return errUnsupported;
}

// The caller writes straight into the ring; a range that runs past its end comes in two parts.
HRESULT WINCALL_STDCALL bufferLock(Buffer* self, DWORD offset, DWORD bytes, void** part1,
                                   DWORD* bytes1, void** part2, DWORD* bytes2, DWORD flags) {
    if (part1 == nullptr || bytes1 == nullptr || (part2 != nullptr && bytes2 == nullptr))
        return errInvalidParam;
    *part1 = nullptr;
    *bytes1 = 0;
    if (part2 != nullptr) *part2 = nullptr;
    if (bytes2 != nullptr) *bytes2 = 0;
    SoundBuffer* b = bufferOf(self);
    if (flags & lockFromWriteCursor) {
        std::lock_guard<std::mutex> g(b->lock);
        offset = writeCursor(b);
    }
    if (flags & lockEntireBuffer) bytes = b->size;
    if (offset >= b->size || bytes == 0 || bytes > b->size) return errInvalidParam;
    DWORD first = b->size - offset;
    if (first > bytes) first = bytes;
    *part1 = b->ring + offset;
    *bytes1 = first;
    if (part2 != nullptr && bytes > first) { // without a second pointer only the first part
        *part2 = b->ring;
        *bytes2 = bytes - first;
    }
    return ok;
}

HRESULT WINCALL_STDCALL bufferPlay(Buffer* self, DWORD, DWORD, DWORD flags) {
    SoundBuffer* b = bufferOf(self);
    {
        std::lock_guard<std::mutex> g(b->lock);
        b->looping = (flags & playLooping) != 0;
        b->playing = true;
    }
    std::lock_guard<std::mutex> g(sdlLock());
    if (!b->outputStarted) {
        SDL_PauseAudioDevice(b->output, 0);
        b->outputStarted = true;
    }
    return ok;
}

HRESULT WINCALL_STDCALL bufferSetCurrentPosition(Buffer* self, DWORD position) {
    SoundBuffer* b = bufferOf(self);
    if (position >= b->size) return errInvalidParam;
    std::lock_guard<std::mutex> g(b->lock);
    b->playPosition = position - position % b->format.blockAlign;
    return ok;
}

HRESULT WINCALL_STDCALL bufferSetFormat(Buffer*, const WaveFormat*) {
    return errUnsupported;
}
HRESULT WINCALL_STDCALL bufferSetVolume(Buffer*, LONG) {
    return errUnsupported;
}
HRESULT WINCALL_STDCALL bufferSetPan(Buffer*, LONG) {
    return errUnsupported;
}
HRESULT WINCALL_STDCALL bufferSetFrequency(Buffer*, DWORD) {
    return errUnsupported;
}

HRESULT WINCALL_STDCALL bufferStop(Buffer* self) {
    SoundBuffer* b = bufferOf(self);
    std::lock_guard<std::mutex> g(b->lock);
    b->playing = false;
    return ok;
}

bool insideRing(const SoundBuffer* b, const void* part, DWORD bytes) {
    auto* p = static_cast<const unsigned char*>(part);
    return p >= b->ring && p <= b->ring + b->size &&
           bytes <= static_cast<DWORD>(b->ring + b->size - p);
}

HRESULT WINCALL_STDCALL bufferUnlock(Buffer* self, void* part1, DWORD bytes1, void* part2,
                                     DWORD bytes2) {
    SoundBuffer* b = bufferOf(self);
    if (part1 == nullptr || !insideRing(b, part1, bytes1)) return errInvalidParam;
    if (part2 != nullptr && !insideRing(b, part2, bytes2)) return errInvalidParam;
    return ok;
}

HRESULT WINCALL_STDCALL bufferRestore(Buffer*) {
    return ok; // the ring is never lost
}

const BufferMethods kBufferMethods = {
    bufferQueryInterface,
    bufferAddRef,
    bufferRelease,
    bufferGetCaps,
    bufferGetCurrentPosition,
    bufferGetFormat,
    bufferGetVolume,
    bufferGetPan,
    bufferGetFrequency,
    bufferGetStatus,
    bufferInitialize,
    bufferLock,
    bufferPlay,
    bufferSetCurrentPosition,
    bufferSetFormat,
    bufferSetVolume,
    bufferSetPan,
    bufferSetFrequency,
    bufferStop,
    bufferUnlock,
    bufferRestore,
};

// ---- device methods ----------------------------------------------------------------------------

HRESULT WINCALL_STDCALL deviceQueryInterface(Device*, const Guid*, void** out) {
    if (out != nullptr) *out = nullptr;
    return errNoInterface;
}

ULONG WINCALL_STDCALL deviceAddRef(Device* self) {
    SoundDevice* d = deviceOf(self);
    std::lock_guard<std::mutex> g(d->lock);
    return ++d->references;
}

// Drops the caller's reference or a buffer's hold; the last one frees the device and gives back
// its reference on SDL's audio.
void dropDevice(SoundDevice* d, bool caller, ULONG* callerReferencesLeft) {
    bool last;
    {
        std::lock_guard<std::mutex> g(d->lock);
        if (caller) {
            --d->references;
        } else {
            --d->buffers;
        }
        if (callerReferencesLeft != nullptr) *callerReferencesLeft = d->references;
        last = d->references == 0 && d->buffers == 0;
    }
    if (!last) return;
    delete d;
    std::lock_guard<std::mutex> g(sdlLock());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

ULONG WINCALL_STDCALL deviceRelease(Device* self) {
    ULONG left = 0;
    dropDevice(deviceOf(self), true, &left);
    return left;
}

bool supportedFormat(const WaveFormat& f) {
    return f.formatTag == formatPcm && f.bitsPerSample == kBitsPerSample && f.channels >= 1 &&
           f.channels <= kMaxChannels && f.samplesPerSec >= kMinRate &&
           f.samplesPerSec <= kMaxRate && f.blockAlign == f.channels * kBitsPerSample / 8;
}

Uint16 periodFrames(DWORD rate) {
    DWORD frames = kMinPeriodFrames;
    while (frames * kPeriodsPerSecond < rate) frames *= 2;
    return static_cast<Uint16>(frames);
}

// Checks a buffer description as the system's service does and copies its format out.
HRESULT checkBufferDesc(const BufferDesc* desc, void* outer, WaveFormat& format) {
    if (desc == nullptr || outer != nullptr) return errInvalidParam;
    if (desc->size != sizeof(BufferDesc) && desc->size != kShortDescSize) return errInvalidParam;
    if (desc->flags & bufferPrimary) return errUnsupported;
    if (desc->format == nullptr) return errInvalidParam;
    std::memcpy(&format, desc->format, sizeof format);
    if (!supportedFormat(format)) return errInvalidParam;
    const DWORD size = desc->bufferBytes;
    if (size < kMinBufferBytes || size > kMaxBufferBytes || size % format.blockAlign != 0)
        return errInvalidParam;
    return ok;
}

// Opens the buffer's SDL stream, paused; no allowed changes, so SDL converts to whatever the
// hardware needs. `granted` gets the period SDL granted, in frames; false when no device opens.
bool openBufferStream(SoundBuffer* b, Uint16& granted) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(b->format.samplesPerSec);
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(b->format.channels);
    want.samples = periodFrames(b->format.samplesPerSec);
    want.callback = fillFromRing;
    want.userdata = b;
    SDL_AudioSpec have{};
    {
        std::lock_guard<std::mutex> g(sdlLock());
        b->output = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (b->output != 0) ++gOpenStreams;
    }
    recordStartEvent(b->output != 0 ? "audio device opened" : "no audio device");
    granted = have.samples;
    return b->output != 0;
}

HRESULT WINCALL_STDCALL deviceCreateSoundBuffer(Device* self, const BufferDesc* desc, Buffer** out,
                                                void* outer) {
    if (out == nullptr) return errInvalidParam;
    *out = nullptr;
    WaveFormat format;
    if (const HRESULT r = checkBufferDesc(desc, outer, format); r != ok) return r;
    const DWORD size = desc->bufferBytes;
    auto* b = new (std::nothrow) SoundBuffer;
    unsigned char* ring = new (std::nothrow) unsigned char[size](); // starts as silence
    if (b == nullptr || ring == nullptr) {
        delete b;
        delete[] ring;
        return errOutOfMemory;
    }
    b->iface.methods = &kBufferMethods;
    b->references = 1;
    b->device = deviceOf(self);
    b->format = format;
    b->size = size;
    b->ring = ring;
    b->outputStarted = false;
    b->playPosition = 0;
    b->playing = false;
    b->looping = false;
    Uint16 granted = 0;
    if (!openBufferStream(b, granted)) {
        delete[] ring;
        delete b;
        return errNoDriver;
    }
    const DWORD period = DWORD(granted) * format.blockAlign;
    b->periodBytes = period < size ? period : size - format.blockAlign;
    {
        SoundDevice* d = deviceOf(self);
        std::lock_guard<std::mutex> g(d->lock);
        ++d->buffers;
    }
    *out = &b->iface;
    return ok;
}

HRESULT WINCALL_STDCALL deviceGetCaps(Device*, void*) {
    return errUnsupported;
}
HRESULT WINCALL_STDCALL deviceDuplicateSoundBuffer(Device*, Buffer*, Buffer** out) {
    if (out != nullptr) *out = nullptr;
    return errUnsupported;
}
HRESULT WINCALL_STDCALL deviceSetCooperativeLevel(Device*, void*, DWORD) {
    return ok; // one process's stream among others: every level behaves alike here
}
HRESULT WINCALL_STDCALL deviceCompact(Device*) {
    return ok;
}
HRESULT WINCALL_STDCALL deviceGetSpeakerConfig(Device*, DWORD*) {
    return errUnsupported;
}
HRESULT WINCALL_STDCALL deviceSetSpeakerConfig(Device*, DWORD) {
    return errUnsupported;
}
HRESULT WINCALL_STDCALL deviceInitialize(Device*, const Guid*) {
    return errUnsupported;
}
HRESULT WINCALL_STDCALL deviceVerifyCertification(Device*, DWORD*) {
    return errUnsupported;
}

const DeviceMethods kDeviceMethods = {
    deviceQueryInterface,      deviceAddRef,     deviceRelease,
    deviceCreateSoundBuffer,   deviceGetCaps,    deviceDuplicateSoundBuffer,
    deviceSetCooperativeLevel, deviceCompact,    deviceGetSpeakerConfig,
    deviceSetSpeakerConfig,    deviceInitialize, deviceVerifyCertification,
};

// The identifiers that name the default output: all zeros, and the system's default playback
// and default voice playback devices.
bool isDefaultOutput(const Guid& g) {
    static const Guid kNull{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    static const Guid kDefaultPlayback{
        0xdef00000, 0x9c6d, 0x47ed, {0xaa, 0xf1, 0x4d, 0xda, 0x8f, 0x2b, 0x5c, 0x03}};
    static const Guid kDefaultVoicePlayback{
        0xdef00002, 0x9c6d, 0x47ed, {0xaa, 0xf1, 0x4d, 0xda, 0x8f, 0x2b, 0x5c, 0x03}};
    for (const Guid* known : {&kNull, &kDefaultPlayback, &kDefaultVoicePlayback})
        if (std::memcmp(&g, known, sizeof g) == 0) return true;
    return false;
}

} // namespace

HRESULT WINCALL_STDCALL DirectSoundCreate8(const Guid* device, Device** out, void* outer) {
    if (out == nullptr) return errInvalidParam;
    *out = nullptr;
    if (outer != nullptr) return errInvalidParam;
    if (device != nullptr && !isDefaultOutput(*device)) return errNoDriver;
    auto* d = new (std::nothrow) SoundDevice;
    if (d == nullptr) return errOutOfMemory;
    waitForSoundStart();
    recordStartEvent("audio start");
    {
        // The layer's own reference on SDL's audio, whoever else uses SDL.
        std::lock_guard<std::mutex> g(sdlLock());
        static std::once_flag silenced;
        std::call_once(silenced, silenceSoundLibraryReports);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            delete d;
            recordStartEvent("no audio device");
            return errNoDriver;
        }
    }
    d->iface.methods = &kDeviceMethods;
    d->references = 1;
    d->buffers = 0;
    *out = &d->iface;
    return ok;
}

} // namespace winsvc::detail

namespace winsvc {

std::size_t openSoundStreamCount() {
    return detail::gOpenStreams.load();
}

} // namespace winsvc
