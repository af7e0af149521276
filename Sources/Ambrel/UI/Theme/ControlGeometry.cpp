#include "Ambrel/UI/Theme/ControlGeometry.h"

#include <algorithm>
#include <cmath>

namespace amb::ControlGeometry {

std::optional<int> slabOffset(AxButtonSize size, bool pressed, bool enabled)
{
    if (!enabled)
        return std::nullopt;
    if (pressed)
        return 1;
    return size == AxButtonSize::wide ? 3 : 4;
}

int pressDepth(bool pressed, bool enabled)
{
    return pressed && enabled ? 3 : 0;
}

ProgressLayout progress(double fraction, double width)
{
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    ProgressLayout layout;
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
