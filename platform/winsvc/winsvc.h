// Windows services used by code that runs Windows DLL images inside this process: virtual memory,
// the process heap, a readability probe and library loading; on Linux also the system functions
// such a DLL imports (threads, events, critical sections, timing, file reading, the desktop
// window and the sound-buffer service).
//
// The names, argument orders and numeric constants are those of the Windows API, so that a Windows
// build can forward each call to the system's own function without touching the callers. On Linux
// the memory calls sit on mmap/mprotect and the library calls on a registry of built-in libraries
// that the program registers itself (there are no DLL files on disk to load).
#pragma once

#include <cstddef>
#include <cstdint>

// The calling forms (WINCALL_STDCALL for the system's functions, WINCALL_CDECL for a DLL's
// own exports) and, on Linux, the types and constants come from the Windows contract.
#include "windows_calls.h"

#if defined(_WIN32)
// On Windows the layer is the system itself.
#include <windows.h>

namespace winsvc {
using ::BOOL;
using ::CRITICAL_SECTION;
using ::DWORD;
using ::FARPROC;
using ::HANDLE;
using ::HMODULE;
using ::LONG;
using ::LPTHREAD_START_ROUTINE;
using ::MEMORY_BASIC_INFORMATION;
using ::SIZE_T;

using ::CloseHandle;
using ::CreateEventA;
using ::CreateFileA;
using ::CreateThread;
using ::DeleteCriticalSection;
using ::EnterCriticalSection;
using ::FreeLibrary;
using ::GetCurrentThread;
using ::GetCurrentThreadId;
using ::GetExitCodeThread;
using ::GetFileSize;
using ::GetProcAddress;
using ::GetProcessHeap;
using ::HeapAlloc;
using ::HeapFree;
using ::InitializeCriticalSection;
using ::IsBadReadPtr;
using ::LeaveCriticalSection;
using ::LoadLibraryA;
using ::ReadFile;
using ::ResetEvent;
using ::SetEvent;
using ::SetThreadPriority;
using ::Sleep;
using ::VirtualAlloc;
using ::VirtualFree;
using ::VirtualProtect;
using ::VirtualQuery;
using ::WaitForSingleObject;

// The start-up hooks below (the Linux layer's) have nothing to do on the system's own services.
inline void recordStartEvent(const char*) {}
inline void holdSoundStart() {}
inline void releaseSoundStart() {}

// The system has no such flag: reservations of a 32-bit process lie below 4 GiB anyway.
inline constexpr DWORD MEM_BELOW_4GB = 0;
inline constexpr SIZE_T ALLOCATION_GRANULARITY = 0x10000;
} // namespace winsvc

#else

namespace winsvc {

// DWORD, BOOL, LONG, SIZE_T, HANDLE, LPTHREAD_START_ROUTINE, CRITICAL_SECTION and the constants
// of the functions that DLLs import (32-bit DWORD on every platform, unlike Linux's long).
#include "windows_types.inc"

using HMODULE = void*;
using FARPROC = void*;

// VirtualAlloc / VirtualFree operation types.
inline constexpr DWORD MEM_COMMIT = 0x1000;
inline constexpr DWORD MEM_RESERVE = 0x2000;
inline constexpr DWORD MEM_DECOMMIT = 0x4000;
inline constexpr DWORD MEM_RELEASE = 0x8000;
inline constexpr DWORD MEM_FREE = 0x10000;
inline constexpr DWORD MEM_PRIVATE = 0x20000;
// This layer's own addition for reservations: place the range below 4 GiB, so that 32-bit images
// can be mapped on a 64-bit host. Not a Windows flag: a Windows build has none (0), and the loader
// refuses a 32-bit image placed above 4 GiB there.
inline constexpr DWORD MEM_BELOW_4GB = 0x00000100;

// Page protections.
inline constexpr DWORD PAGE_NOACCESS = 0x01;
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD PAGE_WRITECOPY = 0x08;
inline constexpr DWORD PAGE_EXECUTE = 0x10;
inline constexpr DWORD PAGE_EXECUTE_READ = 0x20;
inline constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;
inline constexpr DWORD PAGE_EXECUTE_WRITECOPY = 0x80;
inline constexpr DWORD PAGE_GUARD = 0x100;
inline constexpr DWORD PAGE_NOCACHE = 0x200;

// The value GetCurrentThread returns: "the calling thread", valid only in that thread.
inline HANDLE const CURRENT_THREAD_PSEUDO_HANDLE = reinterpret_cast<HANDLE>(~std::uintptr_t(1));

// Reservations are placed on this granularity; commits and protections work on whole pages.
inline constexpr SIZE_T ALLOCATION_GRANULARITY = 0x10000;

struct MEMORY_BASIC_INFORMATION {
    void* BaseAddress;
    void* AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
};

// --- virtual memory -------------------------------------------------------------------------
// Reserve (MEM_RESERVE) at `address` (rounded down to the allocation granularity) or, when it is
// null, anywhere; commit (MEM_COMMIT) pages inside an existing reservation, or reserve and commit
// at once. A reservation never replaces memory that is already mapped. Freshly committed pages
// read as zero; committing pages that are already committed keeps their contents.
void* VirtualAlloc(void* address, SIZE_T size, DWORD allocationType, DWORD protect);
// MEM_DECOMMIT a page range inside a reservation (its contents are dropped), or MEM_RELEASE a whole
// reservation given its base and size 0.
BOOL VirtualFree(void* address, SIZE_T size, DWORD freeType);
// Changes the protection of committed pages of one reservation; reports the previous protection
// of the first page.
BOOL VirtualProtect(void* address, SIZE_T size, DWORD newProtect, DWORD* oldProtect);
// Describes the run of pages from `address` that share state and protection. Only ranges made by
// VirtualAlloc are known on Linux; for other addresses the result is 0.
SIZE_T VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, SIZE_T length);
// For tests of callers' failure paths: the next `commits` calls of VirtualAlloc that commit
// succeed as usual and every later one fails (null, nothing changed), until this is called again;
// a negative count (the start) lets every commit go through.
void failCommitsAfter(int commits);

// --- process heap (exported by the built-in "KERNEL32.DLL") -----------------------------------
HANDLE WINCALL_STDCALL GetProcessHeap();
// HEAP_ZERO_MEMORY is the only flag that changes anything.
void* WINCALL_STDCALL HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL WINCALL_STDCALL HeapFree(HANDLE heap, DWORD flags, void* block);

// True when some byte of [address, address + size) cannot be read. Never faults.
BOOL IsBadReadPtr(const void* address, std::uintptr_t size);

// --- libraries ------------------------------------------------------------------------------
// Names are matched without regard to letter case; a name without an extension gets ".dll" and a
// trailing dot means "no extension", as on Windows; a directory part is ignored.
HMODULE LoadLibraryA(const char* name);
// `name` is a NUL-terminated function name, or an ordinal in its low 16 bits when the pointer's
// value is below 0x10000.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

// --- Linux only: the built-in library registry and diagnostics ------------------------------
struct BuiltinExport {
    const char* name;      // null for an export reachable only by ordinal
    std::uint16_t ordinal; // 0 for an export reachable only by name
    void* address;         // on x86-64 a function declared WINCALL_STDCALL
};

struct BuiltinLibrary {
    const char* name;
    const BuiltinExport* exports;
    std::size_t exportCount;
};

// Adds a library that LoadLibraryA can find. The library and its export table must stay alive
// until it is unregistered. Fails when a library of that name is already registered.
bool registerBuiltinLibrary(const BuiltinLibrary* library);
// Removes a library; refused while it holds references.
bool unregisterBuiltinLibrary(const char* name);
// Current number of LoadLibraryA references on the named library; -1 if it is not registered.
int libraryReferenceCount(const char* name);

// --- threads (exported by the built-in "KERNEL32.DLL") ------------------------------------
// Flags: 0 or STACK_SIZE_PARAM_IS_A_RESERVATION (no suspended start). The handle is signalled
// when the thread has returned.
HANDLE WINCALL_STDCALL CreateThread(void* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                                    void* parameter, DWORD flags, DWORD* threadId);
// Waits for a thread (signalled once it has returned) or an event; an auto-reset event is reset
// by the wait that it satisfies. WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for anything else.
DWORD WINCALL_STDCALL WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL WINCALL_STDCALL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
// Closes a thread, event or file handle. The object lives on while a thread still runs or a wait
// on it is still in progress.
BOOL WINCALL_STDCALL CloseHandle(HANDLE handle);
DWORD WINCALL_STDCALL GetCurrentThreadId();
HANDLE WINCALL_STDCALL GetCurrentThread();
// Priorities are accepted for the calling thread's pseudo handle and open thread handles, and
// ignored.
BOOL WINCALL_STDCALL SetThreadPriority(HANDLE thread, int priority);
void WINCALL_STDCALL Sleep(DWORD milliseconds);

// --- events and critical sections ---------------------------------------------------------
// Unnamed events only (a name fails with null); the security argument is ignored.
HANDLE WINCALL_STDCALL CreateEventA(void* security, BOOL manualReset, BOOL initialState,
                                    const char* name);
BOOL WINCALL_STDCALL SetEvent(HANDLE event);
BOOL WINCALL_STDCALL ResetEvent(HANDLE event);
// A critical section may be entered again by the thread that holds it; it is free once left as
// often as entered.
void WINCALL_STDCALL InitializeCriticalSection(CRITICAL_SECTION* section);
void WINCALL_STDCALL EnterCriticalSection(CRITICAL_SECTION* section);
void WINCALL_STDCALL LeaveCriticalSection(CRITICAL_SECTION* section);
void WINCALL_STDCALL DeleteCriticalSection(CRITICAL_SECTION* section);

// --- timing -------------------------------------------------------------------------------
// A monotonic counter at 10 MHz.
BOOL WINCALL_STDCALL QueryPerformanceCounter(std::int64_t* count);
BOOL WINCALL_STDCALL QueryPerformanceFrequency(std::int64_t* frequency);

// --- files ----------------------------------------------------------------------------------
// Opens an existing regular file for reading (GENERIC_READ with OPEN_EXISTING; anything else
// fails). Failure returns INVALID_HANDLE_VALUE.
HANDLE WINCALL_STDCALL CreateFileA(const char* path, DWORD access, DWORD shareMode, void* security,
                                   DWORD disposition, DWORD flags, HANDLE templateFile);
// Synchronous reads only (overlapped must be null); at the end of the file it succeeds with 0
// bytes read.
BOOL WINCALL_STDCALL ReadFile(HANDLE file, void* buffer, DWORD bytes, DWORD* bytesRead,
                              void* overlapped);
// The low 32 bits of the size; the high ones go to `high` when it is given. INVALID_FILE_SIZE
// on failure.
DWORD WINCALL_STDCALL GetFileSize(HANDLE file, DWORD* high);

// The built-in libraries, always registered: "KERNEL32.DLL" with the functions above (threads,
// events, critical sections, heap, timing, files), "USER32.dll" with GetDesktopWindow and
// "DSOUND.dll" with DirectSoundCreate8 (also ordinal 11) over the host's audio device, as laid
// out in dsound_abi.h.
inline constexpr const char* kKernel32Name = "KERNEL32.DLL";
inline constexpr const char* kUser32Name = "USER32.dll";
inline constexpr const char* kDsoundName = "DSOUND.dll";

// Number of live reservations and of live process-heap blocks, for leak checks.
std::size_t liveReservationCount();
std::size_t liveHeapBlockCount();
// Number of sound streams (output devices of sound buffers) open now.
std::size_t openSoundStreamCount();

// --- start-up order (also on Windows, where they do nothing) ------------------------------------
// Where the environment variable INTRO_START_ORDER names a file, appends one line per event:
// the milliseconds since the process's first event and the event's name. The layer records
// "audio start" (the sound system is being started for a device), "audio device opened" and
// "no audio device"; the program records its own (for instance "first launcher frame").
void recordStartEvent(const char* what);
// Between these two calls a device being made (on the replay library's own thread) waits before
// it starts the sound system, for at most kSoundStartHoldMs: a program calls hold before its
// first tune and release once its first frame is on the screen, so that the sound system's
// start-up (loading and probing drivers) never competes with the first frame.
inline constexpr DWORD kSoundStartHoldMs = 2000;
void holdSoundStart();
void releaseSoundStart();

} // namespace winsvc

#endif
