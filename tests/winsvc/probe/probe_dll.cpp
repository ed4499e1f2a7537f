// A freestanding DLL, built by the cross compiler, that uses the system services the way the
// replay library does: its imports from KERNEL32.DLL and USER32.dll by name and DSOUND.dll by
// ordinal 11, the records laid out by this compiler, the calls made in the Windows calling
// convention. Each export runs one group of services and answers 0 (or a count) when everything
// behaved as documented, otherwise the number of the first check that failed (negative).
#include "dsound_abi.h"

typedef unsigned int DWORD; // 32 bits, as on Windows
typedef int BOOL;
typedef void* HANDLE;
typedef long long LONGLONG;
typedef unsigned long long SIZE_T;
typedef DWORD(__stdcall* ThreadStart)(void*);

// The documented layout of a critical section on x86-64 (long is 32 bits here).
struct CriticalSection {
    void* debugInfo;
    long lockCount;
    long recursionCount;
    HANDLE owningThread;
    HANDLE lockSemaphore;
    SIZE_T spinCount;
};
static_assert(sizeof(CriticalSection) == 40);

extern "C" {
__declspec(dllimport) HANDLE
    __stdcall CreateThread(void*, SIZE_T, ThreadStart, void*, DWORD, DWORD*);
__declspec(dllimport) DWORD __stdcall WaitForSingleObject(HANDLE, DWORD);
__declspec(dllimport) BOOL __stdcall GetExitCodeThread(HANDLE, DWORD*);
__declspec(dllimport) BOOL __stdcall CloseHandle(HANDLE);
__declspec(dllimport) void __stdcall Sleep(DWORD);
__declspec(dllimport) HANDLE __stdcall CreateEventA(void*, BOOL, BOOL, const char*);
__declspec(dllimport) BOOL __stdcall SetEvent(HANDLE);
__declspec(dllimport) BOOL __stdcall ResetEvent(HANDLE);
__declspec(dllimport) void __stdcall InitializeCriticalSection(CriticalSection*);
__declspec(dllimport) void __stdcall EnterCriticalSection(CriticalSection*);
__declspec(dllimport) void __stdcall LeaveCriticalSection(CriticalSection*);
__declspec(dllimport) void __stdcall DeleteCriticalSection(CriticalSection*);
__declspec(dllimport) HANDLE __stdcall GetProcessHeap();
__declspec(dllimport) void* __stdcall HeapAlloc(HANDLE, DWORD, SIZE_T);
__declspec(dllimport) BOOL __stdcall HeapFree(HANDLE, DWORD, void*);
__declspec(dllimport) BOOL __stdcall QueryPerformanceCounter(LONGLONG*);
__declspec(dllimport) BOOL __stdcall QueryPerformanceFrequency(LONGLONG*);
__declspec(dllimport) HANDLE
    __stdcall CreateFileA(const char*, DWORD, DWORD, void*, DWORD, DWORD, HANDLE);
__declspec(dllimport) BOOL __stdcall ReadFile(HANDLE, void*, DWORD, DWORD*, void*);
__declspec(dllimport) DWORD __stdcall GetFileSize(HANDLE, DWORD*);
__declspec(dllimport) BOOL __stdcall SetThreadPriority(HANDLE, int);
__declspec(dllimport) HANDLE __stdcall GetCurrentThread();
__declspec(dllimport) HANDLE __stdcall GetDesktopWindow();
__declspec(dllimport) dsabi::HRESULT
    __stdcall DirectSoundCreate8(const dsabi::Guid*, dsabi::Device**, void*);

// The compiler may emit calls to these.
void* memset(void* d, int c, SIZE_T n) {
    unsigned char* p = static_cast<unsigned char*>(d);
    while (n--) *p++ = static_cast<unsigned char>(c);
    return d;
}
void* memcpy(void* d, const void* s, SIZE_T n) {
    unsigned char* p = static_cast<unsigned char*>(d);
    const unsigned char* q = static_cast<const unsigned char*>(s);
    while (n--) *p++ = *q++;
    return d;
}
}

namespace {

constexpr DWORD kInfinite = 0xFFFFFFFFu;
constexpr DWORD kWaitObject0 = 0;
constexpr DWORD kWaitTimeout = 0x102;
constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kOpenExisting = 3;
constexpr DWORD kHeapZeroMemory = 0x8;
constexpr int kPriorityHighest = 2;
const HANDLE kInvalidHandle = reinterpret_cast<HANDLE>(~SIZE_T(0));

struct EventPair {
    HANDLE go;   // auto reset
    HANDLE done; // manual reset
};

DWORD __stdcall answerWhenTold(void* parameter) {
    auto* p = static_cast<EventPair*>(parameter);
    if (WaitForSingleObject(p->go, kInfinite) != kWaitObject0) return 1;
    SetEvent(p->done);
    return 77;
}

struct Shared {
    unsigned char before[8];
    CriticalSection section;
    unsigned char after[8];
    long value;
};

DWORD __stdcall addUnderSection(void* parameter) {
    auto* s = static_cast<Shared*>(parameter);
    for (int i = 0; i < 5000; ++i) {
        EnterCriticalSection(&s->section);
        EnterCriticalSection(&s->section);
        long v = s->value;
        if (i % 100 == 0) Sleep(0);
        s->value = v + 1;
        LeaveCriticalSection(&s->section);
        LeaveCriticalSection(&s->section);
    }
    return 0;
}

short patternAt(DWORD sample) {
    return static_cast<short>(1 + sample % 32000);
}

} // namespace

extern "C" {

BOOL __stdcall DllEntry(void*, DWORD, void*) {
    return 1;
}

__declspec(dllexport) int probeEvents() {
    EventPair p{CreateEventA(0, 0, 0, 0), CreateEventA(0, 1, 0, 0)};
    if (p.go == 0 || p.done == 0) return -1;
    HANDLE t = CreateThread(0, 0, answerWhenTold, &p, 0, 0);
    if (t == 0) return -2;
    if (!SetThreadPriority(t, kPriorityHighest)) return -3;
    if (WaitForSingleObject(p.done, 20) != kWaitTimeout) return -4;
    SetEvent(p.go);
    if (WaitForSingleObject(p.done, 5000) != kWaitObject0) return -5;
    if (WaitForSingleObject(t, 5000) != kWaitObject0) return -6;
    DWORD code = 0;
    if (!GetExitCodeThread(t, &code) || code != 77) return -7;
    if (WaitForSingleObject(p.go, 0) != kWaitTimeout) return -8;   // the thread took the signal
    if (WaitForSingleObject(p.done, 0) != kWaitObject0) return -9; // manual: still set
    ResetEvent(p.done);
    if (WaitForSingleObject(p.done, 0) != kWaitTimeout) return -10;
    if (CreateEventA(0, 1, 0, "named") != 0) return -11;
    CloseHandle(t);
    CloseHandle(p.go);
    CloseHandle(p.done);
    return 0;
}

__declspec(dllexport) int probeCriticalSection() {
    Shared s;
    memset(&s, 0x5A, sizeof s);
    s.value = 0;
    InitializeCriticalSection(&s.section);
    if (!SetThreadPriority(GetCurrentThread(), kPriorityHighest)) return -1;
    HANDLE t[3];
    for (HANDLE& h : t) {
        h = CreateThread(0, 0, addUnderSection, &s, 0, 0);
        if (h == 0) return -2;
    }
    for (HANDLE h : t) {
        if (WaitForSingleObject(h, kInfinite) != kWaitObject0) return -3;
        CloseHandle(h);
    }
    DeleteCriticalSection(&s.section);
    if (s.value != 3 * 5000) return -4;
    for (int i = 0; i < 8; ++i)
        if (s.before[i] != 0x5A || s.after[i] != 0x5A) return -5;
    return 0;
}

// Milliseconds that a Sleep(20) took by the performance counter, or a failed check.
__declspec(dllexport) int probeHeapAndTiming() {
    HANDLE heap = GetProcessHeap();
    auto* block = static_cast<unsigned char*>(HeapAlloc(heap, kHeapZeroMemory, 1000));
    if (block == 0) return -1;
    for (int i = 0; i < 1000; ++i)
        if (block[i] != 0) return -2;
    if (!HeapFree(heap, 0, block)) return -3;
    LONGLONG frequency = 0, t0 = 0, t1 = 0;
    if (!QueryPerformanceFrequency(&frequency) || frequency <= 0) return -4;
    if (!QueryPerformanceCounter(&t0)) return -5;
    Sleep(20);
    if (!QueryPerformanceCounter(&t1)) return -6;
    return static_cast<int>((t1 - t0) * 1000 / frequency);
}

// Reads a whole file in pieces of 1000 bytes into `out`; its length, or a failed check.
__declspec(dllexport) LONGLONG probeReadFile(const char* path, unsigned char* out, DWORD capacity) {
    HANDLE f = CreateFileA(path, kGenericRead, 1, 0, kOpenExisting, 0x80, 0);
    if (f == kInvalidHandle) return -1;
    if (f == 0) return -2;
    DWORD high = 99;
    DWORD size = GetFileSize(f, &high);
    if (high != 0 || size > capacity) return -3;
    DWORD total = 0;
    for (;;) {
        DWORD want = capacity - total < 1000 ? capacity - total : 1000;
        DWORD got = 12345;
        if (!ReadFile(f, out + total, want, &got, 0)) return -4;
        if (got == 0) break;
        total += got;
    }
    CloseHandle(f);
    return total == size ? LONGLONG(total) : -5;
}

// Streams the test pattern through a looping buffer until the play cursor has passed
// `playBytes`, then stops. The play cursor at the stop, or the failing result (negative).
__declspec(dllexport) LONGLONG
    probeSound(DWORD rate, DWORD channels, DWORD ringBytes, DWORD playBytes) {
    using namespace dsabi;
    Device* device = 0;
    HRESULT hr = DirectSoundCreate8(0, &device, 0);
    if (hr != ok) return hr;
    if (device->methods->setCooperativeLevel(device, GetDesktopWindow(), levelPriority) != ok)
        return -1;
    WaveFormat format{formatPcm,
                      static_cast<uint16_t>(channels),
                      rate,
                      rate * channels * 2,
                      static_cast<uint16_t>(channels * 2),
                      16,
                      0};
    BufferDesc desc{sizeof(BufferDesc),
                    bufferGetCurrentPosition2 | bufferGlobalFocus,
                    ringBytes,
                    0,
                    &format,
                    Guid{}};
    Buffer* buffer = 0;
    hr = device->methods->createSoundBuffer(device, &desc, &buffer, 0);
    if (hr != ok) {
        device->methods->release(device);
        return hr;
    }
    WaveFormat got{};
    DWORD written = 0;
    if (buffer->methods->getFormat(buffer, &got, sizeof got, &written) != ok ||
        written != sizeof(WaveFormat) || got.samplesPerSec != rate || got.channels != channels)
        return -2;

    // The whole ring from its middle: two parts.
    void *p1 = 0, *p2 = 0;
    DWORD n1 = 0, n2 = 0;
    const DWORD half = ringBytes / 2 - (ringBytes / 2) % (channels * 2);
    if (buffer->methods->lock(buffer, half, ringBytes, &p1, &n1, &p2, &n2, 0) != ok) return -3;
    if (n1 != ringBytes - half || n2 != half) return -4;
    for (DWORD i = 0; i < n1 / 2; ++i) static_cast<short*>(p1)[i] = patternAt(half / 2 + i);
    for (DWORD i = 0; i < n2 / 2; ++i) static_cast<short*>(p2)[i] = patternAt(i);
    if (buffer->methods->unlock(buffer, p1, n1, p2, n2) != ok) return -5;

    if (buffer->methods->play(buffer, 0, 0, playLooping) != ok) return -6;
    DWORD status = 0;
    if (buffer->methods->getStatus(buffer, &status) != ok ||
        status != (statusPlaying | statusLooping))
        return -7;
    DWORD play = 0, write = 0;
    for (int i = 0; i < 2500; ++i) {
        if (buffer->methods->getCurrentPosition(buffer, &play, &write) != ok) return -8;
        if (play >= playBytes) break;
        Sleep(2);
    }
    if (buffer->methods->stop(buffer) != ok) return -9;
    if (buffer->methods->getCurrentPosition(buffer, &play, 0) != ok) return -10;
    if (buffer->methods->release(buffer) != 0) return -11;
    if (device->methods->release(device) != 0) return -12;
    return play;
}
}
