#pragma once

#include "Platform/Capture/ScreenCapture.h"

namespace amb::ProbeRegion {

// The side of the read region in points: the middle of the test pattern's 64-point square.
inline constexpr int side = 32;

// Height of the guest window's title bar above the test pattern's content: max(0, height − 400), 0 for a
// height that is not a number.
double titleBarHeight(double guestWindowHeight);

// Where the probe square's middle is, relative to the screen's top-left corner, in pixels: the host window's
// and the screen's areas both in the display's top-left coordinates, the title-bar height in points, and the
// pixels per point of the window.
ScreenArea region(const ScreenArea& window, const ScreenArea& screen, double titleBar, double scale);

} // namespace amb::ProbeRegion
