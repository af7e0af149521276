/*
 * Builds GuestWindow values for tests: the bundle-ID overload delegates to the frame overload with
 * a 640 × 480 frame at the origin and then sets the bundle ID, which the frame overload leaves
 * unset.
 */
#include "Support/GuestWindows.h"

#include <utility>

namespace amb::test {

GuestWindow guestWindow(std::uint32_t id, std::int32_t pid, std::optional<std::string> bundleID, std::int64_t layer)
{
    GuestWindow window = guestWindow(id, pid, WireRect{0, 0, 640, 480}, layer);
    window.bundleID = std::move(bundleID);
    return window;
}

GuestWindow guestWindow(std::uint32_t id, std::int32_t pid, WireRect frame, std::int64_t layer)
{
    GuestWindow window;
    window.windowID = id;
    window.pid = pid;
    window.title = "Window " + std::to_string(id);
    window.frame = frame;
    window.layer = layer;
    window.isOnScreen = true;
    return window;
}

} // namespace amb::test
