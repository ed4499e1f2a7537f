// The binary interface of the system's sound-buffer service as the replay library uses it: the
// creation function (DSOUND.dll ordinal 11), the device object and the streaming buffer object
// with their method tables in the system's order, the records they take and the constants.
//
// Written from the service's documented behaviour; part of the Windows contract beside
// windows.contract (whose DSOUND.dll row makes the device). Included by the replay library (built
// for Windows) and by the Linux services layer (winsvc/) that provides the same service over the
// host's audio device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows_calls.h"

namespace dsabi {

// HRESULT, DWORD, LONG and the rest, from the contract's table.
#include "windows_types.inc"
using ULONG = uint32_t;

inline constexpr HRESULT ok = 0;
inline constexpr HRESULT errGeneric = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT errInvalidParam = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT errOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT errNoInterface = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT errUnsupported = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT errNoDriver = static_cast<HRESULT>(0x88780078u);
inline constexpr HRESULT errBufferLost = static_cast<HRESULT>(0x88780096u);
inline constexpr HRESULT errInvalidCall = static_cast<HRESULT>(0x88780032u);

// Cooperative levels.
inline constexpr DWORD levelNormal = 1;
inline constexpr DWORD levelPriority = 2;
// Buffer description flags.
inline constexpr DWORD bufferPrimary = 0x00000001;
inline constexpr DWORD bufferCtrlVolume = 0x00000080;
inline constexpr DWORD bufferGlobalFocus = 0x00008000;
inline constexpr DWORD bufferGetCurrentPosition2 = 0x00010000;
// Play flags.
inline constexpr DWORD playLooping = 0x00000001;
// Status bits.
inline constexpr DWORD statusPlaying = 0x00000001;
inline constexpr DWORD statusBufferLost = 0x00000002;
inline constexpr DWORD statusLooping = 0x00000004;
// Lock flags.
inline constexpr DWORD lockFromWriteCursor = 0x00000001;
inline constexpr DWORD lockEntireBuffer = 0x00000002;

inline constexpr uint16_t formatPcm = 1;

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

#pragma pack(push, 1)
// The wave format record: 18 bytes, no padding.
struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);

struct BufferDesc {
    DWORD size; // sizeof(BufferDesc)
    DWORD flags;
    DWORD bufferBytes;
    DWORD reserved;
    WaveFormat* format;
    Guid algorithm3d;
};

struct Buffer;
struct Device;

struct BufferMethods {
    HRESULT(WINCALL_STDCALL* queryInterface)(Buffer* self, const Guid* iid, void** out);
    ULONG(WINCALL_STDCALL* addRef)(Buffer* self);
    ULONG(WINCALL_STDCALL* release)(Buffer* self);
    HRESULT(WINCALL_STDCALL* getCaps)(Buffer* self, void* caps);
    HRESULT(WINCALL_STDCALL* getCurrentPosition)(Buffer* self, DWORD* play, DWORD* write);
    HRESULT(WINCALL_STDCALL* getFormat)
    (Buffer* self, WaveFormat* format, DWORD size, DWORD* written);
    HRESULT(WINCALL_STDCALL* getVolume)(Buffer* self, LONG* volume);
    HRESULT(WINCALL_STDCALL* getPan)(Buffer* self, LONG* pan);
    HRESULT(WINCALL_STDCALL* getFrequency)(Buffer* self, DWORD* frequency);
    HRESULT(WINCALL_STDCALL* getStatus)(Buffer* self, DWORD* status);
    HRESULT(WINCALL_STDCALL* initialize)(Buffer* self, Device* device, const BufferDesc* desc);
    HRESULT(WINCALL_STDCALL* lock)
    (Buffer* self, DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2,
     DWORD* bytes2, DWORD flags);
    HRESULT(WINCALL_STDCALL* play)(Buffer* self, DWORD reserved, DWORD priority, DWORD flags);
    HRESULT(WINCALL_STDCALL* setCurrentPosition)(Buffer* self, DWORD position);
    HRESULT(WINCALL_STDCALL* setFormat)(Buffer* self, const WaveFormat* format);
    HRESULT(WINCALL_STDCALL* setVolume)(Buffer* self, LONG volume);
    HRESULT(WINCALL_STDCALL* setPan)(Buffer* self, LONG pan);
    HRESULT(WINCALL_STDCALL* setFrequency)(Buffer* self, DWORD frequency);
    HRESULT(WINCALL_STDCALL* stop)(Buffer* self);
    HRESULT(WINCALL_STDCALL* unlock)
    (Buffer* self, void* part1, DWORD bytes1, void* part2, DWORD bytes2);
    HRESULT(WINCALL_STDCALL* restore)(Buffer* self);
};

struct Buffer {
    const BufferMethods* methods;
};

struct DeviceMethods {
    HRESULT(WINCALL_STDCALL* queryInterface)(Device* self, const Guid* iid, void** out);
    ULONG(WINCALL_STDCALL* addRef)(Device* self);
    ULONG(WINCALL_STDCALL* release)(Device* self);
    HRESULT(WINCALL_STDCALL* createSoundBuffer)
    (Device* self, const BufferDesc* desc, Buffer** out, void* outer);
    HRESULT(WINCALL_STDCALL* getCaps)(Device* self, void* caps);
    HRESULT(WINCALL_STDCALL* duplicateSoundBuffer)(Device* self, Buffer* original, Buffer** out);
    HRESULT(WINCALL_STDCALL* setCooperativeLevel)(Device* self, void* window, DWORD level);
    HRESULT(WINCALL_STDCALL* compact)(Device* self);
    HRESULT(WINCALL_STDCALL* getSpeakerConfig)(Device* self, DWORD* config);
    HRESULT(WINCALL_STDCALL* setSpeakerConfig)(Device* self, DWORD config);
    HRESULT(WINCALL_STDCALL* initialize)(Device* self, const Guid* device);
    HRESULT(WINCALL_STDCALL* verifyCertification)(Device* self, DWORD* certified);
};

struct Device {
    const DeviceMethods* methods;
};

// DSOUND.dll, ordinal 11: makes the device object for the default output (device null).
using CreateDeviceFunction = HRESULT(WINCALL_STDCALL*)(const Guid* device, Device** out,
                                                       void* outer);
inline constexpr uint16_t createDeviceOrdinal = 11;

} // namespace dsabi
