#pragma once

#include "Platform/Capture/WindowGrabber.h"
#include "Platform/X11/XDisplay.h"
#include "Platform/X11/XShmImage.h"

#include <memory>
#include <vector>

namespace amb::x11 {

// Grabs one window through Composite: the window is redirected (automatically, so it still shows on screen),
// its off-screen pixmap is read with MIT-SHM, and Damage tells whether anything changed since the last read.
// Covered windows still render into their pixmap. Owns its own display connection.
class X11WindowGrabber final : public WindowGrabber {
public:
    static constexpr int imagesInFlight = 3;

    X11WindowGrabber(std::shared_ptr<XDisplay> display, unsigned long window);
    ~X11WindowGrabber() override;

    Size windowSize() const override { return size_; }
    int changeFd() const override;
    Result grab(bool force) override;

private:
    void drainEvents();
    bool ensurePixmap();
    void freePixmap();
    std::shared_ptr<XShmImage> freeImage(int width, int height);

    std::shared_ptr<XDisplay> display_;
    const unsigned long window_;
    unsigned long damage_ = 0;
    unsigned long pixmap_ = 0;
    int damageEventBase_ = 0;
    Size size_;
    Size pixmapSize_;
    bool dirty_ = true;
    bool needPixmap_ = true;
    bool gone_ = false;
    std::vector<std::shared_ptr<XShmImage>> images_;
};

} // namespace amb::x11
