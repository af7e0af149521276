#pragma once

#include "Platform/Capture/WindowGrabber.h"
#include "Platform/X11/XDisplay.h"
#include "Platform/X11/XShmImage.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace amb::x11 {

// Grabs one window through Composite: the window is redirected (automatically, so it still shows on screen), its
// off-screen pixmap is read (with MIT-SHM when the server shares memory with us, else with a plain XGetImage),
// and Damage tells whether anything changed since the last read. Covered windows still render into their pixmap.
// Works on the process's shared connection; its window's events reach it through the display's dispatch.
class X11WindowGrabber final : public WindowGrabber {
public:
    static constexpr int imagesInFlight = 3;

    // Throws std::runtime_error when the display lacks what capture needs or the window cannot be redirected or
    // has a pixel format other than 32-bit BGRX.
    // `onNews` runs (on whatever thread dispatched) when news of the window arrived.
    X11WindowGrabber(std::shared_ptr<XDisplay> display, unsigned long window, bool sharedMemory = true,
                     std::function<void()> onNews = {});
    ~X11WindowGrabber() override;

    Size windowSize() const override;
    bool changed() const override;
    Result grab(bool force) override;

    // Whether images travel through shared memory (false after the server refused it).
    bool usesSharedMemory() const { return sharedMemory_; }

private:
    void take(const _XEvent& event);
    bool ensurePixmap();
    void freePixmap();
    std::shared_ptr<XShmImage> freeImage(int width, int height);
    std::optional<GrabbedImage> readPlain();

    std::shared_ptr<XDisplay> display_;
    const unsigned long window_;
    bool sharedMemory_;
    const std::function<void()> onNews_;
    void* visual_ = nullptr;
    int depth_ = 0;
    unsigned long damage_ = 0;
    unsigned long pixmap_ = 0;
    int damageEventBase_ = 0;
    Size pixmapSize_;
    std::vector<std::shared_ptr<XShmImage>> images_;
    std::vector<std::weak_ptr<const void>> plainImages_;

    // Written by the display's dispatch on whatever thread runs it.
    mutable std::mutex mutex_;
    Size size_;
    bool dirty_ = true;
    bool needPixmap_ = true;
    bool gone_ = false;

    XDisplay::Subscription subscription_; // last: ends before the fields its listener writes
};

} // namespace amb::x11
