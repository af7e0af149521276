#pragma once

#include "AmbCore/Wire/WireRect.h"

#include <optional>
#include <vector>

namespace amb {

// A rectangle in host screen points: origin at the bottom left of the first screen, y upwards. Only the Qt
// desktop turns it into Qt's top-left coordinates.
struct HostRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool operator==(const HostRect&) const = default;
};

struct HostPoint {
    double x = 0;
    double y = 0;
    bool operator==(const HostPoint&) const = default;
};

// One host screen: its whole frame and the part windows may use (panels and docks removed).
struct HostScreen {
    HostRect frame;
    HostRect visibleFrame;
};

// Maps guest window frames (top-left origin, y down) to host frames and back, shifted by `offset`.
class HostGeometry {
public:
    HostGeometry(HostPoint offset, std::vector<HostScreen> screens);

    // Kept on the screens' union; with no screen, the fallback rectangle.
    HostRect hostRect(const WireRect& guest) const;
    // Not clamped.
    WireRect guestRect(const HostRect& host) const;
    // Pushes a rectangle back inside the bounds, the far edge first; a non-finite rectangle or no bounds give
    // 100, 100, 400 × 300.
    static HostRect clamp(const HostRect& rect, const std::optional<HostRect>& bounds);

private:
    // The first screen's height; 1080 with no screen.
    double flipHeight() const;
    // The union of the visible frames; none with no screen.
    std::optional<HostRect> bounds() const;

    HostPoint offset_;
    std::vector<HostScreen> screens_;
};

} // namespace amb
