#pragma once

#include "AmbCore/Wire/WireRect.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// One window as the window server describes it. Whatever the server could not read is absent.
struct WindowRecord {
    std::optional<std::uint32_t> id;
    std::optional<std::int32_t> pid;
    // In root coordinates: origin at the top left of the main screen, y downwards.
    std::optional<WireRect> bounds;
    std::optional<bool> isOnScreen;
    std::optional<double> alpha;
    std::optional<std::string> title;
    // The names of the window's types (most preferred first) and of its states.
    std::vector<std::string> types;
    std::vector<std::string> states;
    std::optional<std::uint32_t> transientFor;

    bool operator==(const WindowRecord&) const = default;
};

// The guest's window server: every top-level window, front to back. Any thread may call it.
class WindowServer {
public:
    virtual ~WindowServer() = default;

    // All windows, or only those on screen; nothing when the list could not be read at all.
    virtual std::optional<std::vector<WindowRecord>> windows(bool onScreenOnly) = 0;
    // The one window, on screen or not; nothing when no window has that id.
    virtual std::optional<WindowRecord> window(std::uint32_t id) = 0;
    // The process of the frontmost application, when there is one.
    virtual std::optional<std::int32_t> frontmostPID() = 0;
};

} // namespace amb
