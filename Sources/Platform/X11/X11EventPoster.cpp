#include "Platform/X11/X11EventPoster.h"

#include "AmbCore/Wire/KeyCodes.h"
#include "Platform/X11/XKeys.h"
#include "Platform/X11/XErrorTrap.h"
#include "Platform/X11/XWindows.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstdlib>

namespace amb::x11 {

namespace {

using keys::ModifierFlag::capsLock;
using keys::ModifierFlag::command;
using keys::ModifierFlag::control;
using keys::ModifierFlag::option;
using keys::ModifierFlag::shift;

unsigned stateOf(std::uint32_t flags)
{
    unsigned state = 0;
    if (flags & shift)
        state |= ShiftMask;
    if (flags & capsLock)
        state |= LockMask;
    if (flags & control)
        state |= ControlMask;
    if (flags & option)
        state |= Mod1Mask;
    if (flags & command)
        state |= Mod4Mask;
    return state;
}

unsigned buttonNumber(SyntheticEvent::MouseButton button)
{
    switch (button) {
    case SyntheticEvent::MouseButton::left: return 1;
    case SyntheticEvent::MouseButton::center: return 2;
    case SyntheticEvent::MouseButton::right: return 3;
    }
    return 1;
}

unsigned buttonMask(SyntheticEvent::MouseButton button)
{
    switch (button) {
    case SyntheticEvent::MouseButton::left: return Button1Mask;
    case SyntheticEvent::MouseButton::center: return Button2Mask;
    case SyntheticEvent::MouseButton::right: return Button3Mask;
    }
    return Button1Mask;
}

// Wheel buttons for a number of clicks on an axis: 4 up, 5 down, 6 left, 7 right.
unsigned wheelButton(int axis, int clicks)
{
    if (axis == 0)
        return clicks > 0 ? 4 : 5;
    return clicks > 0 ? 6 : 7;
}

} // namespace

X11EventPoster::X11EventPoster(std::shared_ptr<XDisplay> display) : display_(std::move(display)) {}

int X11EventPoster::takeClicks(int axis, std::int32_t pixels)
{
    std::int64_t& rest = scrollRemainder_[size_t(axis)];
    // A change of direction starts afresh, so a reversed scroll answers at once.
    if ((rest > 0 && pixels < 0) || (rest < 0 && pixels > 0))
        rest = 0;
    rest += pixels;
    const auto clicks = static_cast<int>(rest / pixelsPerClick);
    rest -= std::int64_t(clicks) * pixelsPerClick;
    return clicks;
}

unsigned X11EventPoster::keycodeOf(std::uint16_t wire) const
{
    const auto keysym = keys::keysymForWire(wire);
    if (!keysym)
        return 0;
    return XKeysymToKeycode(display_->get(), *keysym);
}

bool X11EventPoster::post(const SyntheticEvent& event, Route route, std::int32_t pid, std::uint32_t targetWindow)
{
    const bool posted = route == Route::hid ? postHid(event) : postToWindow(event, pid, targetWindow);
    // The round trips above may have read events other components wait for.
    display_->dispatch();
    return posted;
}

bool X11EventPoster::syncModifiers(std::uint32_t flags)
{
    Display* dpy = display_->get();
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned state = 0;
    XQueryPointer(dpy, display_->root(), &root, &child, &rootX, &rootY, &x, &y, &state);
    struct Modifier {
        std::uint32_t flag;
        unsigned mask;
        std::uint16_t key;
    };
    static constexpr Modifier modifiers[] = {
        {shift, ShiftMask, keys::shiftKey},
        {control, ControlMask, keys::controlKey},
        {option, Mod1Mask, keys::optionKey},
        {command, Mod4Mask, keys::commandKey}};
    for (const Modifier& modifier : modifiers) {
        const bool want = flags & modifier.flag;
        const bool have = state & modifier.mask;
        if (want == have)
            continue;
        const unsigned keycode = keycodeOf(modifier.key);
        if (keycode == 0)
            return false;
        XTestFakeKeyEvent(dpy, keycode, want, CurrentTime);
    }
    // Caps Lock is a lock: one press and release of the key turns it over.
    if (bool(flags & capsLock) != bool(state & LockMask)) {
        const unsigned keycode = keycodeOf(keys::capsLockKey);
        if (keycode == 0)
            return false;
        XTestFakeKeyEvent(dpy, keycode, True, CurrentTime);
        XTestFakeKeyEvent(dpy, keycode, False, CurrentTime);
    }
    return true;
}

bool X11EventPoster::postHid(const SyntheticEvent& event)
{
    Display* dpy = display_->get();
    XErrorTrap trap(dpy);
    using Type = SyntheticEvent::Type;
    if (event.isMouse())
        XTestFakeMotionEvent(dpy, -1, int(std::lround(event.x)), int(std::lround(event.y)), CurrentTime);
    switch (event.type) {
    case Type::mouseMoved:
    case Type::mouseDragged:
        break;
    case Type::mouseDown:
    case Type::mouseUp:
        XTestFakeButtonEvent(dpy, buttonNumber(event.button), event.type == Type::mouseDown, CurrentTime);
        break;
    case Type::scrollWheel:
        for (int axis = 0; axis < 2; ++axis) {
            const int clicks = takeClicks(axis, axis == 0 ? event.wheel1 : event.wheel2);
            for (int i = 0; i < std::abs(clicks); ++i) {
                XTestFakeButtonEvent(dpy, wheelButton(axis, clicks), True, CurrentTime);
                XTestFakeButtonEvent(dpy, wheelButton(axis, clicks), False, CurrentTime);
            }
        }
        break;
    case Type::keyDown:
    case Type::keyUp: {
        const unsigned keycode = event.keyCode ? keycodeOf(*event.keyCode) : 0;
        if (keycode == 0)
            return false;
        XTestFakeKeyEvent(dpy, keycode, event.type == Type::keyDown, CurrentTime);
        break;
    }
    case Type::flagsChanged:
        if (!syncModifiers(event.flags))
            return false;
        break;
    }
    return !trap.sync();
}

bool X11EventPoster::postToWindow(const SyntheticEvent& event, std::int32_t pid, std::uint32_t targetWindow)
{
    Display* dpy = display_->get();
    // Only the process the agent named may receive the event.
    if (!windowTakesEventsFor(*display_, targetWindow, pid))
        return false;
    using Type = SyntheticEvent::Type;
    if (event.type == Type::flagsChanged)
        return true; // X clients read modifiers from each event's state; nothing to send on its own.

    // The check above has just seen the window alive and owned by the process, so the event leaves without
    // another round trip to learn whether it arrived: a window closing in between only loses the event.
    XErrorTrap trap(dpy, false);
    const Window root = display_->root();
    XEvent xevent{};
    const unsigned state = stateOf(event.flags);

    if (!event.isMouse()) {
        const unsigned keycode = event.keyCode ? keycodeOf(*event.keyCode) : 0;
        if (keycode == 0)
            return false;
        XKeyEvent& key = xevent.xkey;
        key.type = event.type == Type::keyDown ? KeyPress : KeyRelease;
        key.display = dpy;
        key.window = targetWindow;
        key.root = root;
        key.time = CurrentTime;
        key.state = state;
        key.keycode = keycode;
        key.same_screen = True;
        XSendEvent(dpy, targetWindow, True, event.type == Type::keyDown ? KeyPressMask : KeyReleaseMask, &xevent);
        XFlush(dpy);
        return !trap.failed();
    }

    // Mouse events go to the innermost window under the point, as the server would deliver them. The descent
    // starts from the point the event carries in the target window, one translation per level; each is a round
    // trip, so its errors have arrived when it returns.
    const int rootX = int(std::lround(event.x));
    const int rootY = int(std::lround(event.y));
    Window target = targetWindow;
    Window from = targetWindow;
    int localX = int(std::lround(event.windowX));
    int localY = int(std::lround(event.windowY));
    for (int depth = 0; depth < 64; ++depth) {
        Window child = 0;
        int x = 0, y = 0;
        if (!XTranslateCoordinates(dpy, from, target, localX, localY, &x, &y, &child))
            break;
        localX = x;
        localY = y;
        if (!child)
            break;
        from = target;
        target = child;
    }
    if (trap.failed())
        return false;

    auto sendButton = [&](unsigned button, bool press, unsigned extraState) {
        XButtonEvent& b = xevent.xbutton;
        b = {};
        b.type = press ? ButtonPress : ButtonRelease;
        b.display = dpy;
        b.window = target;
        b.root = root;
        b.time = CurrentTime;
        b.x = localX;
        b.y = localY;
        b.x_root = rootX;
        b.y_root = rootY;
        b.state = state | extraState;
        b.button = button;
        b.same_screen = True;
        XSendEvent(dpy, target, True, press ? ButtonPressMask : ButtonReleaseMask, &xevent);
    };

    switch (event.type) {
    case Type::mouseMoved:
    case Type::mouseDragged: {
        XMotionEvent& m = xevent.xmotion;
        m.type = MotionNotify;
        m.display = dpy;
        m.window = target;
        m.root = root;
        m.time = CurrentTime;
        m.x = localX;
        m.y = localY;
        m.x_root = rootX;
        m.y_root = rootY;
        const bool drag = event.type == Type::mouseDragged;
        m.state = state | (drag ? buttonMask(event.button) : 0);
        m.same_screen = True;
        XSendEvent(dpy, target, True, drag ? ButtonMotionMask | PointerMotionMask : PointerMotionMask, &xevent);
        break;
    }
    case Type::mouseDown:
        sendButton(buttonNumber(event.button), true, 0);
        break;
    case Type::mouseUp:
        sendButton(buttonNumber(event.button), false, buttonMask(event.button));
        break;
    case Type::scrollWheel:
        for (int axis = 0; axis < 2; ++axis) {
            const int clicks = takeClicks(axis, axis == 0 ? event.wheel1 : event.wheel2);
            for (int i = 0; i < std::abs(clicks); ++i) {
                sendButton(wheelButton(axis, clicks), true, 0);
                sendButton(wheelButton(axis, clicks), false, 0);
            }
        }
        break;
    default:
        break;
    }
    XFlush(dpy);
    return !trap.failed();
}

} // namespace amb::x11
