#pragma once

#include <cstdint>
#include <optional>

namespace amb {

// One input event ready to be posted into the window system: what the injector built, before any
// platform call. Positions are global screen points (origin top-left of the main display).
struct SyntheticEvent {
    enum class Type { mouseMoved, mouseDown, mouseUp, mouseDragged, scrollWheel, keyDown, keyUp, flagsChanged };
    enum class MouseButton { left, right, center };

    Type type = Type::mouseMoved;
    MouseButton button = MouseButton::left;
    double x = 0; // mouse kinds only: the point on the screen
    double y = 0;
    double windowX = 0; // mouse kinds only: the same point in `windowUnderPointer`'s own coordinates
    double windowY = 0;
    std::int32_t wheel1 = 0; // vertical scroll, pixels; positive scrolls up
    std::int32_t wheel2 = 0; // horizontal scroll, pixels; positive scrolls left
    std::optional<std::uint16_t> keyCode; // key kinds only; flags events carry none
    std::uint32_t flags = 0;
    std::optional<std::int64_t> clickState; // set only for a non-zero click count
    std::optional<std::uint32_t> windowUnderPointer; // mouse kinds only

    bool isMouse() const { return type <= Type::scrollWheel; }
    bool operator==(const SyntheticEvent&) const = default;
};

} // namespace amb
