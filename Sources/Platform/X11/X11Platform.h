#pragma once

#include "Platform/Capture/WindowGrabber.h"
#include "Platform/Clipboard/Pasteboard.h"
#include "Platform/Input/EventPoster.h"
#include "Platform/X11/XDisplay.h"

#include <cstddef>
#include <memory>

namespace amb::x11 {

// The X11 implementations of the platform interfaces, all on one connection (normally `XDisplay::shared()`).
// A null display makes factories that report themselves unavailable and open nothing.

struct GrabberOptions {
    // false reads every image with a plain XGetImage, as when the server refuses shared memory.
    bool sharedMemory = true;
};
std::shared_ptr<WindowGrabberFactory> grabberFactory(std::shared_ptr<XDisplay> display, GrabberOptions options = {});
std::shared_ptr<EventPosterFactory> posterFactory(std::shared_ptr<XDisplay> display);
// The CLIPBOARD selection; nullptr when the display is null or lacks XFIXES. Reads stop after `readLimit` bytes.
std::unique_ptr<Pasteboard> makePasteboard(std::shared_ptr<XDisplay> display, std::size_t readLimit = 64u << 20);

} // namespace amb::x11
