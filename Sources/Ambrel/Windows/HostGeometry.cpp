/*
 * Converts between guest frames (y down from the top) and host frames (y up from the bottom of the
 * first screen), flipping about the first screen's height and shifting by the offset. Host results
 * are clamped into the union of the visible frames.
 */
#include "Ambrel/Windows/HostGeometry.h"

#include <algorithm>
#include <cmath>

namespace amb {

HostGeometry::HostGeometry(HostPoint offset, std::vector<HostScreen> screens)
    : offset_(offset), screens_(std::move(screens))
{
}

double HostGeometry::flipHeight() const
{
    return screens_.empty() ? 1080 : screens_.front().frame.height;
}

std::optional<HostRect> HostGeometry::bounds() const
{
    if (screens_.empty())
        return std::nullopt;
    HostRect all = screens_.front().visibleFrame;
    for (const auto& screen : screens_) {
        const auto& visible = screen.visibleFrame;
        const double minX = std::min(all.minX(), visible.minX());
        const double minY = std::min(all.minY(), visible.minY());
        const double maxX = std::max(all.maxX(), visible.maxX());
        const double maxY = std::max(all.maxY(), visible.maxY());
        // Visible frames {0, 0, 1920, 1040} and {1920, 0, 1280, 1000} grow to {0, 0, 3200, 1040}.
        all = {minX, minY, maxX - minX, maxY - minY};
    }
    return all;
}

HostRect HostGeometry::hostRect(const WireRect& guest) const
{
    // With no offset and a flip height of 1080, a guest rect at y 100, height 200 gives host y
    // 1080 − 100 − 200 = 780; `guestRect` maps it back to 100.
    const HostRect candidate {offset_.x + guest.x, flipHeight() - (offset_.y + guest.y) - guest.height, guest.width,
                              guest.height};
    return clamp(candidate, bounds());
}

WireRect HostGeometry::guestRect(const HostRect& host) const
{
    return {host.minX() - offset_.x, flipHeight() - host.maxY() - offset_.y, host.width, host.height};
}

HostRect HostGeometry::clamp(const HostRect& rect, const std::optional<HostRect>& bounds)
{
    const bool finite = std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) &&
                        std::isfinite(rect.height);
    if (!bounds || !finite)
        return {100, 100, 400, 300};
    HostRect result;
    result.width = std::min(bounds->width, std::max(2.0, rect.width));
    result.height = std::min(bounds->height, std::max(2.0, rect.height));
    // The far-edge limit is applied last, so it wins: in bounds 0 to 1920, a 400-wide rect at x
    // 1800 moves to 1520. A rect wider than the bounds was narrowed to them above.
    result.x = std::min(std::max(rect.minX(), bounds->minX()), bounds->maxX() - result.width);
    result.y = std::min(std::max(rect.minY(), bounds->minY()), bounds->maxY() - result.height);
    return result;
}

} // namespace amb
