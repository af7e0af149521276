#pragma once

#include "AmbCore/Wire/WireRect.h"

#include <cstdint>

namespace amb {

// Requests to the guest's window manager about one top-level window. Each call only asks; the manager carries
// it out later, so a true answer means the request was sent, not that it took effect. False when the window
// is gone or nothing could be asked. Any thread may call them.
class WindowCommands {
public:
    virtual ~WindowCommands() = default;

    // Places the window's content at the frame (root coordinates, content without decorations).
    virtual bool move(std::uint32_t window, double x, double y) = 0;
    virtual bool resize(std::uint32_t window, double width, double height) = 0;
    virtual bool setFrame(std::uint32_t window, WireRect frame) = 0;
    // Gives the window the input focus and makes it the active one. A manager may raise it as well; without one
    // the stacking stays as it is.
    virtual bool focus(std::uint32_t window) = 0;
    // Puts the window directly above `sibling`, another top-level window, so whatever stands above that one stays
    // above it. A manager may order the window by its own rules instead.
    virtual bool raiseAbove(std::uint32_t window, std::uint32_t sibling) = 0;
    virtual bool minimize(std::uint32_t window) = 0;
    virtual bool restore(std::uint32_t window) = 0;
    // Asks the window to close, as its close button would.
    virtual bool close(std::uint32_t window) = 0;
};

} // namespace amb
