#pragma once

#include "Platform/Input/EventPoster.h"
#include "Platform/X11/XDisplay.h"

#include <array>
#include <memory>

namespace amb::x11 {

// Posts synthetic events on one X display: the `hid` route through XTEST (as if from the real devices,
// to whatever window is under the pointer or focused), the `pid` route as XSendEvent to the target window.
// X has no pixel scrolling: scroll pixels add up per axis and leave as wheel-button clicks (buttons 4–7)
// of `pixelsPerClick` each, the remainder kept for the next scroll.
class X11EventPoster final : public EventPoster {
public:
    static constexpr int pixelsPerClick = 10;

    explicit X11EventPoster(std::shared_ptr<XDisplay> display);

    bool post(const SyntheticEvent& event, Route route, std::int32_t pid, std::uint32_t targetWindow) override;

    // Splits a scroll of `pixels` into whole clicks, keeping the rest for the axis (0 vertical, 1 horizontal).
    int takeClicks(int axis, std::int32_t pixels);

private:
    bool postHid(const SyntheticEvent& event);
    bool postToWindow(const SyntheticEvent& event, std::int32_t pid, std::uint32_t targetWindow);
    bool syncModifiers(std::uint32_t flags);
    unsigned keycodeOf(std::uint16_t wire) const;

    std::shared_ptr<XDisplay> display_;
    std::array<std::int64_t, 2> scrollRemainder_{};
};

} // namespace amb::x11
