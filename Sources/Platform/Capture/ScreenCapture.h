#pragma once

#include "Platform/Capture/WindowGrabber.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace amb {

// A rectangle of the screen in pixels: origin at the top left of the display, y growing downwards.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenArea&) const = default;
};

// Watches one region of the screen on a thread of its own until destroyed: a frame when the region's pixels
// change, at most at the stream's rate. The region may move while it runs.
class ScreenRegionStream {
public:
    // Stops the thread and waits for it: no frame arrives after the destructor returns.
    virtual ~ScreenRegionStream() = default;
    // The region read from the next frame on; any thread.
    virtual void setRegion(const ScreenArea& region) = 0;
};

// The host's screen as the measuring commands read it: what the framebuffer shows, not a window's own
// contents, so a window that covers the one measured shows up in what is read. Any thread.
class ScreenCapture {
public:
    // One read frame (32-bit B, G, R, X pixels, valid only during the call) and the monotonic time in
    // nanoseconds at which the read finished (the framebuffer has no display time of its own).
    using OnFrame = std::function<void(const GrabbedImage& image, std::uint64_t monotonicNs)>;

    virtual ~ScreenCapture() = default;

    // Whether the screen can be read at all.
    virtual bool available() const = 0;
    // The display's name, as a user would recognise it.
    virtual std::string displayName() const = 0;
    // The whole screen; none when there is no screen.
    virtual std::optional<ScreenArea> screen() const = 0;
    // Where a top-level window of this process is on the screen (its native id); none when it is gone.
    virtual std::optional<ScreenArea> windowArea(std::uint64_t nativeWindow) const = 0;
    // What the screen shows of that window now, copied; none when it cannot be read.
    virtual std::optional<GrabbedImage> grabWindow(std::uint64_t nativeWindow) const = 0;
    // Watches `region`, calling `onFrame` on the stream's thread with the first frame (before `watch` returns)
    // and then with each change, no more than `maxRate` times a second.
    // Throws std::runtime_error with the reason when the screen cannot be read.
    virtual std::unique_ptr<ScreenRegionStream> watch(const ScreenArea& region, double maxRate, OnFrame onFrame) = 0;
};

} // namespace amb
