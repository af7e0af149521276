#pragma once

#include "Platform/Capture/ScreenCapture.h"
#include "Platform/X11/XDisplay.h"

#include <memory>

namespace amb::x11 {

// The screen as the X server's framebuffer holds it: regions of the root window, read with MIT-SHM (a plain
// XGetImage when the server shares no memory with us), on the process's shared connection. The server keeps no
// display time, so a frame's time is when its read finished.
class X11ScreenCapture final : public ScreenCapture {
public:
    // A null display reads nothing.
    explicit X11ScreenCapture(std::shared_ptr<XDisplay> display);

    bool available() const override { return display_ != nullptr; }
    std::string displayName() const override;
    std::optional<ScreenArea> screen() const override;
    std::optional<ScreenArea> windowArea(std::uint64_t nativeWindow) const override;
    std::optional<GrabbedImage> grabWindow(std::uint64_t nativeWindow) const override;
    std::unique_ptr<ScreenRegionStream> watch(const ScreenArea& region, double maxRate, OnFrame onFrame) override;

private:
    const std::shared_ptr<XDisplay> display_;
};

} // namespace amb::x11
