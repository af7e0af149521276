#pragma once

#include <chrono>
#include <functional>

class QWidget;

namespace amb {

// Runs `work` once, right after `window` was drawn for the first time, so what the first frame does not need
// (menus, the tray, registrations) waits until the user sees the window. A window that is never exposed, such
// as one a window manager keeps out of sight, gets the work after `latest` anyway. Call it once the window is
// shown; the work never runs after the window is gone.
void afterFirstFrame(QWidget& window, std::function<void()> work,
                     std::chrono::milliseconds latest = std::chrono::milliseconds(1000));

} // namespace amb
