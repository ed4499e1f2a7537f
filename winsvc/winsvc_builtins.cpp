// The export tables of the built-in KERNEL32.DLL, USER32.dll and DSOUND.dll, and USER32's one
// function.
#include "winsvc/winsvc_builtins.h"

#include <type_traits>

namespace winsvc::detail {
namespace {

// One entry per function of the Windows contract's table, whose signature each function here must
// have exactly.
#define WINDOWS_FUNCTION(library, name, ordinal, result, form, parameters)                         \
    BuiltinExport{#name, ordinal, reinterpret_cast<void*>(&name)},

const BuiltinExport kKernel32Exports[] = {
#include "windows_functions_KERNEL32.inc"
};
const BuiltinExport kUser32Exports[] = {
#include "windows_functions_USER32.inc"
};
const BuiltinExport kDsoundExports[] = {
#include "windows_functions_DSOUND.inc"
};

#undef WINDOWS_FUNCTION
#define WINDOWS_FUNCTION(library, name, ordinal, result, form, parameters)                         \
    static_assert(std::is_same_v<decltype(&name), result(form*) parameters>,                       \
                  #name " differs from the contract");
#include "windows_functions.inc"
#undef WINDOWS_FUNCTION

template <std::size_t N> constexpr std::size_t countOf(const BuiltinExport (&)[N]) {
    return N;
}

const BuiltinLibrary kKernel32{kKernel32Name, kKernel32Exports, countOf(kKernel32Exports)};
const BuiltinLibrary kUser32{kUser32Name, kUser32Exports, countOf(kUser32Exports)};
const BuiltinLibrary kDsound{kDsoundName, kDsoundExports, countOf(kDsoundExports)};
const BuiltinLibrary* const kBuiltins[] = {&kKernel32, &kUser32, &kDsound};

int gDesktopToken;

} // namespace

const BuiltinLibrary* const* builtinLibraries(std::size_t& count) {
    count = sizeof(kBuiltins) / sizeof(kBuiltins[0]);
    return kBuiltins;
}

HANDLE WINCALL_STDCALL GetDesktopWindow() {
    return &gDesktopToken;
}

} // namespace winsvc::detail
