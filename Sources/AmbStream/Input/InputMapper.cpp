/*
 * Converts host view events into numbered InputEvents for one guest window. The HostEvent overload
 * clears the fields that do not belong to the event's kind, scales line-based scroll deltas and
 * flips the y axis. It then hands plain values to the explicit overload. That overload classifies
 * the type, picks the button, clamps the click count, masks the modifiers and stamps the next
 * sequence number. Both overloads return nothing for types with no input kind, before changing
 * anything.
 */
#include "AmbStream/Input/InputMapper.h"

#include "AmbCore/Wire/KeyCodes.h"

#include <algorithm>

namespace amb {

namespace {

using EventType = InputMapper::EventType;
using Kind = InputEvent::Kind;
using Button = InputEvent::Button;

// Entered, exited and other types have no kind, so map drops them.
std::optional<Kind> kindOf(EventType type)
{
    switch (type) {
    case EventType::leftMouseDown:
    case EventType::rightMouseDown:
    case EventType::otherMouseDown: return Kind::mouseDown;
    case EventType::leftMouseUp:
    case EventType::rightMouseUp:
    case EventType::otherMouseUp: return Kind::mouseUp;
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
    case EventType::otherMouseDragged: return Kind::mouseDrag;
    case EventType::mouseMoved: return Kind::mouseMove;
    case EventType::scrollWheel: return Kind::scroll;
    case EventType::keyDown: return Kind::keyDown;
    case EventType::keyUp: return Kind::keyUp;
    case EventType::flagsChanged: return Kind::flagsChanged;
    default: return std::nullopt;
    }
}

// The event type wins over the button number. Only left-button and buttonless types such as moves
// fall back to buttonNumber: 1 is right, 0 or a negative number is left, and 2 and above is other.
Button buttonOf(EventType type, std::int64_t buttonNumber)
{
    switch (type) {
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::rightMouseDragged: return Button::right;
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged: return Button::other;
    default: break;
    }
    if (buttonNumber == 1)
        return Button::right;
    return buttonNumber <= 0 ? Button::left : Button::other;
}

bool isKeyKind(Kind kind)
{
    return kind == Kind::keyDown || kind == Kind::keyUp || kind == Kind::flagsChanged;
}

} // namespace

std::optional<InputEvent> InputMapper::map(EventType type, double x, double y, std::int64_t buttonNumber,
                                           std::int64_t clickCount, std::uint16_t keyCode,
                                           std::uint32_t modifierFlags, double scrollDeltaX, double scrollDeltaY)
{
    const auto kind = kindOf(type);
    if (!kind)
        return std::nullopt;
    InputEvent event;
    event.kind = *kind;
    // Key events pass 0, so they always carry the left button.
    event.button = buttonOf(type, isKeyKind(*kind) ? 0 : buttonNumber);
    // Example: a count of 300 becomes 255 and -1 becomes 0, so the narrowing cast never wraps.
    event.clickCount = static_cast<std::uint8_t>(std::clamp<std::int64_t>(clickCount, 0, 255));
    event.windowID = windowID;
    event.x = static_cast<float>(x);
    event.y = static_cast<float>(y);
    event.deltaX = static_cast<float>(scrollDeltaX);
    event.deltaY = static_cast<float>(scrollDeltaY);
    event.keyCode = keyCode;
    // Only the device-independent modifier bits reach the guest.
    event.modifierFlags = modifierFlags & keys::ModifierFlag::deviceIndependentMask;
    sequence += 1; // wraps from 4294967295 to 0
    event.sequence = sequence;
    return event;
}

std::optional<InputEvent> InputMapper::map(const HostEvent& event, const View& view)
{
    const auto kind = kindOf(event.type);
    if (!kind)
        return std::nullopt;
    const bool key = isKeyKind(*kind);
    const bool scroll = *kind == Kind::scroll;
    const std::uint16_t keyCode = key ? event.keyCode : 0;
    double deltaX = 0, deltaY = 0;
    if (scroll) {
        // Example: a line-based delta of 3 becomes 30; precise deltas pass through unchanged.
        const double factor = event.hasPreciseScrollingDeltas ? 1 : lineScrollFactor;
        deltaX = event.scrollingDeltaX * factor;
        deltaY = event.scrollingDeltaY * factor;
    }
    // Moves, scrolls and key events report no click count.
    const std::int64_t clicks = (key || scroll || *kind == Kind::mouseMove) ? 0 : event.clickCount;
    double x = 0, y = 0;
    if (!key) {
        x = event.x;
        // An unflipped view has its origin at the bottom. With a bounds height of 600, a y of 100
        // becomes 500, measured from the top.
        y = view.flipped ? event.y : view.boundsHeight - event.y;
    }
    return map(event.type, x, y, key ? 0 : event.buttonNumber, clicks, keyCode, event.modifierFlags, deltaX, deltaY);
}

} // namespace amb
