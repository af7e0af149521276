/*
 * Builds a window-system event from a host input event and posts it through one poster chosen at
 * construction. makeEvent maps kind and button, converts scroll deltas with wheel, and offsets
 * mouse points by the window origin. It refuses positions the window system cannot address. inject
 * builds the event first, then takes the mutex and hands the event to the poster, with a route
 * that depends only on the injector's mode.
 */
#include "AmbStream/Input/InputInjector.h"

#include <cmath>

namespace amb {

// A null factory yields a null poster, so every later inject returns false instead of failing.
InputInjector::InputInjector(Mode mode, const std::shared_ptr<EventPosterFactory>& posters)
    : InputInjector(mode, posters ? posters->make() : nullptr)
{
}

InputInjector::InputInjector(Mode mode, std::unique_ptr<EventPoster> poster) : mode_(mode), poster_(std::move(poster))
{
}

bool InputInjector::hasPermission(const EventPosterFactory& posters)
{
    return posters.available();
}

InputInjector::Route InputInjector::route(const InputEvent&, Mode mode)
{
    // The event is not consulted: pid mode posts to one process, and every other mode goes through
    // hid.
    return mode == Mode::pid ? Route::pid : Route::hid;
}

std::int32_t InputInjector::wheel(float delta)
{
    if (!std::isfinite(delta))
        return 0;
    // Example: 12345.6 clamps to 10000, and -2.5 stays in range and rounds to -3.
    const double clamped = std::fmax(-wheelLimit, std::fmin(wheelLimit, double(delta)));
    return static_cast<std::int32_t>(std::round(clamped)); // std::round rounds halves away from zero
}

std::optional<SyntheticEvent> InputInjector::makeEvent(const InputEvent& event, Point windowOrigin)
{
    using Kind = InputEvent::Kind;
    using Type = SyntheticEvent::Type;
    SyntheticEvent out;
    out.flags = event.modifierFlags;

    switch (event.button) {
    case InputEvent::Button::left: out.button = SyntheticEvent::MouseButton::left; break;
    case InputEvent::Button::right: out.button = SyntheticEvent::MouseButton::right; break;
    case InputEvent::Button::other: out.button = SyntheticEvent::MouseButton::center; break;
    }

    switch (event.kind) {
    // A plain move always carries the left button, whatever the host reported.
    case Kind::mouseMove: out.type = Type::mouseMoved; out.button = SyntheticEvent::MouseButton::left; break;
    case Kind::mouseDown: out.type = Type::mouseDown; break;
    case Kind::mouseUp: out.type = Type::mouseUp; break;
    case Kind::mouseDrag: out.type = Type::mouseDragged; break;
    case Kind::scroll:
        out.type = Type::scrollWheel;
        // The vertical delta goes to the first wheel and the horizontal one to the second.
        out.wheel1 = wheel(event.deltaY);
        out.wheel2 = wheel(event.deltaX);
        break;
    case Kind::keyDown: out.type = Type::keyDown; out.keyCode = event.keyCode; break;
    case Kind::keyUp: out.type = Type::keyUp; out.keyCode = event.keyCode; break;
    case Kind::flagsChanged: out.type = Type::flagsChanged; break;
    }

    if (event.isMouse()) {
        const double x = double(event.x) + windowOrigin.x;
        const double y = double(event.y) + windowOrigin.y;
        // The limit applies after the origin is added, so a point inside the window can still be
        // refused when the window sits far out: an origin x of 32000 plus an x of 800 gives 32800,
        // and no event.
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > coordinateLimit || std::fabs(y) > coordinateLimit)
            return std::nullopt;
        out.x = x;
        out.y = y;
        out.windowX = double(event.x);
        out.windowY = double(event.y);
        // A zero click count leaves clickState at its default.
        if (event.clickCount != 0)
            out.clickState = event.clickCount;
        out.windowUnderPointer = event.windowID;
    }
    return out;
}

bool InputInjector::inject(const InputEvent& event, Point windowOrigin, std::int32_t pid)
{
    const auto built = makeEvent(event, windowOrigin);
    if (!built)
        return false;
    // Only the post is serialised; building the event needs no shared state.
    std::lock_guard lock(mutex_);
    if (!poster_)
        return false;
    const auto via = route(event, mode_) == Route::pid ? EventPoster::Route::pid : EventPoster::Route::hid;
    return poster_->post(*built, via, pid, event.windowID);
}

} // namespace amb
