#pragma once

#include "AmbCore/Wire/InputEvent.h"

#include <cstdint>
#include <optional>

namespace amb {

// Turns host view events into input events for one guest window and numbers them.
// Belongs to the view's thread (the main thread); a plain value.
struct InputMapper {
    // The host's event types.
    enum class EventType {
        leftMouseDown, leftMouseUp, rightMouseDown, rightMouseUp, mouseMoved, leftMouseDragged, rightMouseDragged,
        mouseEntered, mouseExited, keyDown, keyUp, flagsChanged, scrollWheel, otherMouseDown, otherMouseUp,
        otherMouseDragged, other
    };

    // One host event as the view received it. `x`, `y` are in the view's own coordinates.
    struct HostEvent {
        EventType type = EventType::other;
        double x = 0;
        double y = 0;
        std::int64_t buttonNumber = 0;
        std::int64_t clickCount = 0;
        std::uint16_t keyCode = 0;
        std::uint32_t modifierFlags = 0;
        double scrollingDeltaX = 0;
        double scrollingDeltaY = 0;
        bool hasPreciseScrollingDeltas = false;
    };

    // The view the event occurred in.
    struct View {
        double boundsHeight = 0;
        bool flipped = true;
    };

    static constexpr double lineScrollFactor = 10;

    explicit InputMapper(std::uint32_t windowID = 0) : windowID(windowID) {}

    // Nothing for event types that carry no input; advances `sequence` only when it returns an event.
    std::optional<InputEvent> map(const HostEvent& event, const View& view);
    // The same from explicit values; point, key code and deltas are used exactly as passed for every kind.
    std::optional<InputEvent> map(EventType type, double x, double y, std::int64_t buttonNumber,
                                  std::int64_t clickCount, std::uint16_t keyCode, std::uint32_t modifierFlags,
                                  double scrollDeltaX, double scrollDeltaY);

    std::uint32_t windowID = 0;
    std::uint32_t sequence = 0;

    bool operator==(const InputMapper&) const = default;
};

} // namespace amb
