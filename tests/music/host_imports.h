// The Windows functions, types and constants of the replay library's sources when this test
// builds them for this machine (REPLAY_HOST_LIBRARY, see replay/dll/win_imports.h): the Linux
// services layer's own, the ones the mapped DLL's imports are bound to.
#pragma once

#include "winsvc/winsvc_builtins.h"

namespace win {
using namespace ::winsvc;
using namespace ::winsvc::detail;
} // namespace win
