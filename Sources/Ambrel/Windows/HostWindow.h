#pragma once

#include "AmbCore/Wire/InputEvent.h"
#include "AmbStream/Codec/PixelBuffer.h"
#include "Ambrel/Windows/HostGeometry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace amb {

// One borderless host window that mirrors a guest window, with its stream view. Main thread only. The
// handlers are called synchronously from the event that caused them; `onMoved` is meant for the user's moves
// but may also come during `setFrame`.
class HostWindow {
public:
    virtual ~HostWindow() = default;

    virtual std::uint32_t guestWindowID() const = 0;
    // A popup hangs off another stream window and never becomes key.
    virtual bool isPopup() const = 0;

    virtual HostRect frame() const = 0;
    virtual void setFrame(const HostRect& frame) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual bool isVisible() const = 0;
    // Shows and raises the window without making it key (a popup above its parent).
    virtual void orderFront() = 0;
    virtual void makeKeyAndOrderFront() = 0;
    // Hides the window; it stays alive.
    virtual void orderOut() = 0;
    // Detaches the window from its parent, hides it and drops its view.
    virtual void retire() = 0;
    virtual double backingScale() const = 0;
    // The window system's id of the window (an X11 window id), made when first asked for.
    virtual std::uint64_t nativeID() const = 0;
    // Whether the window floats above ordinary windows; a measurement raises it so nothing covers it.
    virtual bool isAbove() const = 0;
    virtual void setAbove(bool above) = 0;

    // The stream view.
    virtual void showFrame(const PixelBufferRef& buffer, double contentScale) = 0;
    virtual std::uint64_t framesShown() const = 0;
    // Setting a handler makes the window a drop target for files.
    virtual void setOnDropFiles(std::function<void(std::vector<std::filesystem::path>)> handler) = 0;

    std::function<void(double backingScale)> onBackingScaleChange;
    std::function<void()> onBecameKey;
    std::function<void()> onMoved;
};

// What a new host window starts with.
struct HostWindowSetup {
    std::uint32_t guestWindowID = 0;
    bool popup = false;
    // The window a popup hangs off; none for other windows.
    HostWindow* parent = nullptr;
    HostRect frame;
    std::string title;
    // Where the stream view sends the user's keys, clicks and scrolls, as it makes them; called on the main thread.
    std::function<void(const InputEvent&)> input = nullptr;
};

// The host's window system as the window manager sees it. Main thread only.
class HostDesktop {
public:
    virtual ~HostDesktop() = default;

    // The new window is not shown yet.
    virtual std::unique_ptr<HostWindow> makeWindow(const HostWindowSetup& setup) = 0;
    // The first screen first; empty when no screen is attached.
    virtual std::vector<HostScreen> screens() const = 0;
    // The stream windows of the application, front-most first.
    virtual std::vector<HostWindow*> windowsFrontToBack() const = 0;
    // The key window when it is a stream window; none otherwise.
    virtual HostWindow* keyWindow() const = 0;
    // Whether the host application is the active one.
    virtual bool isActive() const = 0;
    virtual void activate() = 0;
};

} // namespace amb
