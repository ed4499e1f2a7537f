// The libraries that are always registered (their export tables) and the functions that only a
// DLL reaches, through those tables.
#pragma once

#include "dsound_abi.h"
#include "winsvc/winsvc.h"

namespace winsvc::detail {

// Waits while a program holds the sound system's start (holdSoundStart), at most
// kSoundStartHoldMs.
void waitForSoundStart();

// KERNEL32.DLL, USER32.dll and DSOUND.dll.
const BuiltinLibrary* const* builtinLibraries(std::size_t& count);

// USER32.dll: a handle that stands for the desktop; nothing is ever drawn through it.
HANDLE WINCALL_STDCALL GetDesktopWindow();

// DSOUND.dll, also ordinal 11: the device object of the default output over the host's audio
// device (winsvc_dsound.cpp).
dsabi::HRESULT WINCALL_STDCALL DirectSoundCreate8(const dsabi::Guid* device, dsabi::Device** out,
                                                  void* outer);

} // namespace winsvc::detail
