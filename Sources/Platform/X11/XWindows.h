#pragma once

#include "Platform/X11/XDisplay.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace amb::x11 {

// Facts about one window, read from the server; all of them answer nothing for a window that is gone.
struct WindowGeometry {
    int rootX = 0; // top-left of the content, in root coordinates
    int rootY = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowGeometry&) const = default;
};

// Whether the id names an existing window that can be drawn into (not an input-only window).
bool windowExists(Display* display, unsigned long window);
std::optional<WindowGeometry> windowGeometry(Display* display, unsigned long window);
// Whether the window exists, can be drawn into, and belongs to `pid` when both `pid` > 0 and the window names
// its process (_NET_WM_PID). One round trip: asked on every injected event.
bool windowTakesEventsFor(XDisplay& display, unsigned long window, std::int32_t pid);
// _NET_WM_PID of the window, when it sets one.
std::optional<std::int32_t> windowPid(XDisplay& display, unsigned long window);
// _NET_WM_NAME (UTF-8), else WM_NAME.
std::optional<std::string> windowTitle(XDisplay& display, unsigned long window);
// Every window below the root, depth first, top-level windows before their children.
std::vector<unsigned long> allWindows(Display* display);
// The first window whose title equals `title`, searched depth first from the root.
std::optional<unsigned long> findWindowByTitle(XDisplay& display, const std::string& title);

} // namespace amb::x11
