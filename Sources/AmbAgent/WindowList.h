#pragma once

#include "AmbCore/Wire/GuestWindow.h"
#include "AmbCore/Wire/WireRect.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace amb {

// The guest's window reader. Called on the main thread; each call reads the window server afresh.
class WindowList {
public:
    virtual ~WindowList() = default;

    virtual std::vector<GuestWindow> current(WindowQuery query, bool includeOffscreen) = 0;
    // The process that owns the window, or nothing when no process does.
    virtual std::optional<std::int32_t> owner(std::uint32_t windowID) = 0;
    // The window's frame in guest points, or nothing when it cannot be read.
    virtual std::optional<WireRect> frame(std::uint32_t windowID) = 0;
};

} // namespace amb
