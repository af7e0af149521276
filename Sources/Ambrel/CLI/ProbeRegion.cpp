/*
 * Maps the test pattern's square, given in points, to the pixel rectangle of its centred read area
 * relative to the screen, allowing for the guest title bar and the window's scale.
 */
#include "Ambrel/CLI/ProbeRegion.h"

#include "AmbCore/Measure/TestPatternSpec.h"

#include <algorithm>
#include <cmath>

namespace amb::ProbeRegion {

double titleBarHeight(double guestWindowHeight)
{
    if (!std::isfinite(guestWindowHeight))
        return 0;
    return std::max(0.0, guestWindowHeight - TestPatternSpec::contentHeight);
}

ScreenArea region(const ScreenArea& window, const ScreenArea& screen, double titleBar, double scale)
{
    using namespace TestPatternSpec;
    // With the header's 64-point square, the inset is (64 − 32) / 2 = 16 points on each side.
    const double inset = (squareSize - side) / 2;
    const double x = (squareX + inset) * scale;
    const double y = (titleBar + squareY + inset) * scale;
    // The side is truncated to whole pixels, e.g. 32 points at scale 1.5 gives 48 pixels.
    const int pixels = int(side * scale);
    return {window.x - screen.x + int(x), window.y - screen.y + int(y), pixels, pixels};
}

} // namespace amb::ProbeRegion
