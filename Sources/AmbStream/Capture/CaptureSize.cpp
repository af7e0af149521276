/*
 * Computes a window's capture size in pixels from its size in points, the display's scale and the
 * requested scale. Edges are kept even, within 2…4096, with at most 36,864 16×16 macroblocks.
 */
#include "AmbStream/Capture/CaptureSize.h"

#include <algorithm>
#include <cmath>

namespace amb {

namespace {

double side(double value)
{
    // A non-finite side or one below 1 point counts as 1; sides are capped at 100,000.
    return std::isfinite(value) && value >= 1 ? std::min(value, 100000.0) : 1.0;
}

int even(double x)
{
    double v = std::ceil(x);
    if (v > CaptureSize::maxEdge)
        v = CaptureSize::maxEdge;
    if (v < 3)
        v = 2;
    auto n = static_cast<int>(v);
    if (n % 2 != 0)
        n += 1;
    return n;
}

} // namespace

CaptureSize CaptureSize::compute(double pointWidth, double pointHeight, double backingScale, double scale)
{
    const double s = !std::isfinite(scale) ? 1.0 : scale >= 2 ? 2.0 : std::max(scale, 0.1);
    const double b = std::isfinite(backingScale) && backingScale > 0 ? std::min(backingScale, 4.0) : 1.0;
    const double W = side(pointWidth);
    const double H = side(pointHeight);
    const double t = b * s;
    const double longest = std::max(W * t, H * t);
    // Example: 3000×2000 points, backing 2, scale 1. t=2, longest=6000, f≈1.365, giving about
    // 4096×2731 pixels. That is 256×171=43,776 macroblocks, so f drops to ≈1.247 and the result is
    // 3742×2494, or 36,504 macroblocks.
    double f = maxEdge / longest < 1 ? t * (maxEdge / longest) : t;
    const double mb = std::ceil(W * f / 16) * std::ceil(H * f / 16);
    if (mb > maxMacroblocks)
        f = std::sqrt(maxMacroblocks / mb) * 0.995 * f;
    return {even(W * f), even(H * f), f};
}

} // namespace amb
