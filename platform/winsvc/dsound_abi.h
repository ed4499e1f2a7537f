// The sound-buffer service's objects are part of the Windows contract (cmake/contract). Kept for
// the callers that include it from here, with the calling form under its former name.
#pragma once

#include <dsound_abi.h> // the contract's, not this file

#define DSABI_CALL WINCALL_STDCALL
