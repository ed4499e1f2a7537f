// The system functions, types and constants the replay library uses, all from the Windows
// contract (cmake/contract/windows.contract): KERNEL32 (threads, events, waits, critical sections,
// the process heap, the counter, files), USER32 (the desktop window that the sound device's
// cooperative level is set for) and DSOUND (the device creation function, by ordinal; its objects
// in dsound_abi.h). The calls are made unqualified; types and constants are win::.
//
// Built as the DLL, each function is imported from its library. Built for the host
// (REPLAY_HOST_LIBRARY: a test builds these sources for this machine so that a thread checker
// sees them), the build that does so supplies host_imports.h, which brings the same names, types
// and constants into namespace win; the library itself depends on nothing but the contract.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsound_abi.h"
#include "windows_calls.h"

#if defined(REPLAY_HOST_LIBRARY)
#include "host_imports.h"
#define REPLAY_EXPORT

#else
namespace win {
#include "windows_types.inc"

#define WINDOWS_FUNCTION(library, name, ordinal, result, form, parameters)                         \
    extern "C" __declspec(dllimport) result form name parameters;
#include "windows_functions.inc"
#undef WINDOWS_FUNCTION
} // namespace win
#define REPLAY_EXPORT __declspec(dllexport)
#endif

#define WINDOWS_FUNCTION(library, name, ...) using win::name;
#include "windows_functions.inc"
#undef WINDOWS_FUNCTION
