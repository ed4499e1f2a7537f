// The options a window opens with, as the program passes them to the graphics services and the
// services pass them on to the backend: bits that may be combined.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t windowBorderless = 1; // no caption, no frame
constexpr uint32_t windowCentred = 2;    // centred on the primary display; x and y are not used

} // namespace platform
