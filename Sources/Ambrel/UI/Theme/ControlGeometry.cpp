/*
 * Plain arithmetic for the theme's controls; every input is clamped, so painting code can pass raw
 * animation and progress values.
 */
#include "Ambrel/UI/Theme/ControlGeometry.h"

#include <algorithm>
#include <cmath>

namespace amb::ControlGeometry {

std::optional<double> slabOffset(AxButtonSize size, double press, bool enabled)
{
    if (!enabled)
        return std::nullopt;
    const double up = size == AxButtonSize::wide ? 3 : 4;
    // Runs from the resting offset down to 1; a wide button at press 0.5 gives 3 + (1 - 3) * 0.5 =
    // 2.
    return up + (1 - up) * std::clamp(press, 0.0, 1.0);
}

double pressDepth(double press, bool enabled)
{
    return enabled ? 3 * std::clamp(press, 0.0, 1.0) : 0;
}

ProgressLayout progress(double fraction, double width)
{
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    ProgressLayout layout;
    // A non-zero fill is at least 18 wide; 1% of 300 gives 18, not 3.
    layout.fillWidth = f == 0 ? 0 : std::max(f * width, 18.0);
    layout.mascotX = std::min(std::max(width - 44, 0.0), std::max(f * width - 22, 0.0));
    layout.percent = int(std::round(f * 100));
    return layout;
}

int iconShadowOffset(double size)
{
    return size >= 48 ? 3 : 2;
}

} // namespace amb::ControlGeometry
