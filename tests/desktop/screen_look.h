// What the desktop tests look for in a picture of the screen: the show's parts, the launcher's
// title line; and pictures kept as PNG files.
#pragma once

#include "x11_view.h"

#include <string>

namespace desktop {

constexpr int showWidth = 640, showHeight = 480;
constexpr int launcherWidth = 340, launcherHeight = 120;

struct ShowLook {
    int barPixelsNotBlack = 0;
    int greyStarPixels = 0;
    int logoPixels = 0;
};
// The show's 640 x 480 picture, placed in `shot` by `m`: the border bars, the blue wordmark and
// the grey stars between the bars.
ShowLook lookAtShow(const Picture& shot, const Mapping& m);

// Lit pixels on the launcher's title line, in a picture of the launcher at (x, y) of `shot`.
int launcherTitlePixels(const Picture& shot, int x, int y);

// Writes the picture to DIR/NAME as a PNG file and says so on standard output.
void savePicture(const std::string& dir, const char* name, const Picture& p);

} // namespace desktop
