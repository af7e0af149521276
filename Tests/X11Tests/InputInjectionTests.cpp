// GoogleTest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include "AmbStream/Input/InputInjector.h"
#include "Platform/Capture/WindowGrabber.h"
#include "AmbCore/Wire/KeyCodes.h"
#include "Platform/X11/X11Platform.h"
#include "Support/X11/X11TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <optional>

using amb::InputEvent;
using amb::InputInjector;
using amb::WindowGrabber;
using namespace amb::test;

namespace {

// Only kind, window and key code are set; every other field keeps InputEvent's defaults. The
// default key is F1, the key the tests below use to turn the pattern's square white.
InputEvent key(InputEvent::Kind kind, std::uint32_t window, std::uint16_t code = amb::keys::f1)
{
    InputEvent event;
    event.kind = kind;
    event.windowID = window;
    event.keyCode = code;
    return event;
}

// The point is relative to the window origin passed to inject, not to the root: (10, 20) with
// origin {100, 50} lands at root (110, 70).
InputEvent mouse(InputEvent::Kind kind, std::uint32_t window, float x, float y)
{
    InputEvent event;
    event.kind = kind;
    event.windowID = window;
    event.x = x;
    event.y = y;
    return event;
}

// Whether the probe square of the newest grabbed image is white.
std::optional<bool> squareWhite(WindowGrabber& grabber)
{
    // Returns nullopt when no frame came, so a waitFor comparing with true or false keeps polling
    // instead of deciding on a missing image.
    auto result = grabber.grab(true);
    if (result.outcome != WindowGrabber::Outcome::frame)
        return std::nullopt;
    // The pixel at column 72, row 72. Rows step by bytesPerRow rather than width * 4, so padded
    // rows are still addressed correctly.
    const auto* p = result.image.data + 72 * result.image.bytesPerRow + 72 * 4;
    // Only byte 1 of the pixel is tested, against a threshold below full intensity, so a nearly
    // white value still counts as white.
    return p[1] > 160;
}

std::unique_ptr<InputInjector> injector(InputInjector::Mode mode)
{
    // A new injector on each call, built on the shared connection to the test display.
    return std::make_unique<InputInjector>(mode, amb::x11::posterFactory(amb::x11::XDisplay::shared(testDisplay())));
}

} // namespace

TEST(InputInjection, KeyTurnsTheSquareWhiteInBothModes)
{
    // Stops the test at once when input cannot be posted on this display, instead of letting every
    // waitFor below time out.
    ASSERT_TRUE(amb::x11::posterFactory(amb::x11::XDisplay::shared(testDisplay()))->available());
    PatternWindow pattern(1, 30);
    auto grabber = amb::x11::grabberFactory(amb::x11::XDisplay::shared(testDisplay()))->open(pattern.window);
    ASSERT_TRUE(grabber);
    XConnection x;
    // The hid-mode presses below are given no process id, so the pattern window is focused first.
    // XSync makes the server apply the focus before any key is injected.
    XSetInputFocus(x.display, pattern.window, RevertToParent, CurrentTime);
    XSync(x.display, False);

    auto hid = injector(InputInjector::Mode::hid);
    // The empty braces give a zero window origin, and the pid 0 names no process.
    ASSERT_TRUE(hid->inject(key(InputEvent::Kind::keyDown, pattern.window), {}, 0));
    EXPECT_TRUE(waitFor([&] { return squareWhite(*grabber) == true; }));
    ASSERT_TRUE(hid->inject(key(InputEvent::Kind::keyUp, pattern.window), {}, 0));
    EXPECT_TRUE(waitFor([&] { return squareWhite(*grabber) == false; }));

    auto pid = injector(InputInjector::Mode::pid);
    // Pid mode is given the pattern program's own pid, so the window passes its owner check.
    ASSERT_TRUE(pid->inject(key(InputEvent::Kind::keyDown, pattern.window), {}, pattern.process.pid()));
    EXPECT_TRUE(waitFor([&] { return squareWhite(*grabber) == true; }));
    ASSERT_TRUE(pid->inject(key(InputEvent::Kind::keyUp, pattern.window), {}, pattern.process.pid()));
    EXPECT_TRUE(waitFor([&] { return squareWhite(*grabber) == false; }));

    // Another process's window, a window that does not exist and a key the table lacks are refused.
    EXPECT_FALSE(pid->inject(key(InputEvent::Kind::keyDown, pattern.window), {}, getpid()));
    // A window id that no window has.
    EXPECT_FALSE(pid->inject(key(InputEvent::Kind::keyDown, 0x7ffffff0), {}, 0));
    // Key code 10, a code the key table lacks.
    EXPECT_FALSE(hid->inject(key(InputEvent::Kind::keyDown, pattern.window, 10), {}, 0));
    // An infinite coordinate is refused rather than moving the pointer.
    EXPECT_FALSE(hid->inject(mouse(InputEvent::Kind::mouseMove, 1, std::numeric_limits<float>::infinity(), 0), {}, 0));
    // None of the refused events changed the square; it is still dark from the last key up.
    EXPECT_EQ(squareWhite(*grabber), false);
}

TEST(InputInjection, PointerGoesToTheWindowOriginPlusThePosition)
{
    auto hid = injector(InputInjector::Mode::hid);
    XConnection x;
    ASSERT_TRUE(hid->inject(mouse(InputEvent::Kind::mouseMove, 1, 10, 20), {100, 50}, 0));
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    // Reads the pointer's root position straight from the server, independent of the injector's
    // connection.
    XQueryPointer(x.display, DefaultRootWindow(x.display), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
    EXPECT_EQ(rootX, 110);
    EXPECT_EQ(rootY, 70);
}

TEST(InputInjection, FlagsChangesPressAndReleaseModifierKeys)
{
    auto hid = injector(InputInjector::Mode::hid);
    XConnection x;
    auto modifierState = [&] {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        XQueryPointer(x.display, DefaultRootWindow(x.display), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
        // Only these four modifier bits are compared, so Lock or other bits already set cannot
        // change the outcome.
        return mask & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    };
    InputEvent flags;
    flags.kind = InputEvent::Kind::flagsChanged;
    flags.keyCode = 56;
    // Both flags arrive in one event, so the injector must press two modifier keys. Setting the
    // flags back to zero below must release both.
    flags.modifierFlags = amb::keys::ModifierFlag::shift | amb::keys::ModifierFlag::control;
    ASSERT_TRUE(hid->inject(flags, {}, 0));
    EXPECT_TRUE(waitFor([&] { return modifierState() == (ShiftMask | ControlMask); }));
    flags.modifierFlags = 0;
    ASSERT_TRUE(hid->inject(flags, {}, 0));
    EXPECT_TRUE(waitFor([&] { return modifierState() == 0; }));
}

TEST(InputInjection, CapsLockFollowsTheLockStateNotTheKey)
{
    auto hid = injector(InputInjector::Mode::hid);
    XConnection x;
    auto locked = [&] {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        XQueryPointer(x.display, DefaultRootWindow(x.display), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
        return (mask & LockMask) != 0;
    };
    // The lock must start off, or each step below would expect the opposite state.
    ASSERT_FALSE(locked());
    InputEvent flags;
    flags.kind = InputEvent::Kind::flagsChanged;
    flags.keyCode = amb::keys::capsLockKey;
    // Locked by the press, still locked after a second notice of the same state, unlocked by the next toggle.
    const std::pair<std::uint32_t, bool> steps[] = {
        {amb::keys::ModifierFlag::capsLock, true}, {amb::keys::ModifierFlag::capsLock, true}, {0, false}};
    // The second step repeats the locked state; a key-driven toggle would unlock there, but the
    // lock must follow the requested state and stay on.
    for (auto [state, expected] : steps) {
        flags.modifierFlags = state;
        ASSERT_TRUE(hid->inject(flags, {}, 0));
        // Streams the state into the failure message, so a failing step is identified.
        EXPECT_TRUE(waitFor([&] { return locked() == expected; })) << state;
    }
}

TEST(InputInjection, WindowEventsCarryButtonsAndWheelClicks)
{
    XConnection x;
    // A top-level window at (200, 200), the same origin passed to inject below, so event points
    // come out in window coordinates.
    const Window window = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 200, 200, 300, 200, 0, 0, 0);
    const long pid = getpid();
    // Pid mode only accepts windows whose _NET_WM_PID matches. Xlib takes format-32 data as longs,
    // hence the long pid.
    XChangeProperty(x.display, window, XInternAtom(x.display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    // Press, release and motion events for this window are queued on this test connection.
    XSelectInput(x.display, window, ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    XMapWindow(x.display, window);
    XSync(x.display, False);

    auto injector = ::injector(InputInjector::Mode::pid);
    auto down = mouse(InputEvent::Kind::mouseDown, std::uint32_t(window), 30, 40);
    down.button = InputEvent::Button::right;
    down.clickCount = 1;
    // The right button arrives as X button 3.
    ASSERT_TRUE(injector->inject(down, {200, 200}, pid));
    auto scroll = mouse(InputEvent::Kind::scroll, std::uint32_t(window), 5, 5);
    scroll.deltaY = 25; // two clicks of button 4, five pixels kept
    ASSERT_TRUE(injector->inject(scroll, {200, 200}, pid));
    scroll.deltaY = 5; // the kept five make one more click
    ASSERT_TRUE(injector->inject(scroll, {200, 200}, pid));
    scroll.deltaY = 0;
    scroll.deltaX = -10; // one click of button 7
    ASSERT_TRUE(injector->inject(scroll, {200, 200}, pid));

    // Each press is keyed as x * 1000 + y, so (30, 40) becomes 30040 and (5, 5) becomes 5005.
    std::vector<std::pair<int, unsigned>> presses;
    waitFor([&] {
        while (XPending(x.display)) {
            XEvent event;
            XNextEvent(x.display, &event);
            if (event.type == ButtonPress) {
                presses.emplace_back(event.xbutton.x * 1000 + event.xbutton.y, event.xbutton.button);
            }
        }
        // Five presses: the right click, three wheel clicks of button 4 and one of button 7.
        return presses.size() >= 5;
    });
    // The order must match the injection order: 25 then 5 pixels of deltaY give 3 clicks, and -10
    // of deltaX gives 1.
    const std::vector<std::pair<int, unsigned>> expected = {
        {30 * 1000 + 40, 3u}, {5005, 4u}, {5005, 4u}, {5005, 4u}, {5005, 7u}};
    EXPECT_EQ(presses, expected);
    XDestroyWindow(x.display, window);
}

// The event names its point in the top-level window; the child under it receives it at the child's own point.
TEST(InputInjection, PidModeClicksReachTheInnermostWindowAtItsOwnPoint)
{
    XConnection x;
    const Window window = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 200, 200, 300, 200, 0, 0, 0);
    const long pid = getpid();
    XChangeProperty(x.display, window, XInternAtom(x.display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    // The child sits at (50, 60) and the grandchild at (10, 10) inside it, so the grandchild
    // starts at (60, 70) in the top-level window. Point (70, 80) is therefore (10, 10) in the
    // grandchild and (270, 280) on the root.
    const Window child = XCreateSimpleWindow(x.display, window, 50, 60, 100, 100, 0, 0, 0);
    const Window grandchild = XCreateSimpleWindow(x.display, child, 10, 10, 50, 50, 0, 0, 0);
    // Only the grandchild selects ButtonPress, so any press received here reached the innermost
    // window.
    XSelectInput(x.display, grandchild, ButtonPressMask);
    XMapWindow(x.display, grandchild);
    XMapWindow(x.display, child);
    XMapWindow(x.display, window);
    XSync(x.display, False);

    auto down = mouse(InputEvent::Kind::mouseDown, std::uint32_t(window), 70, 80);
    ASSERT_TRUE(::injector(InputInjector::Mode::pid)->inject(down, {200, 200}, pid));
    std::optional<XButtonEvent> received;
    waitFor([&] {
        while (XPending(x.display)) {
            XEvent event;
            XNextEvent(x.display, &event);
            if (event.type == ButtonPress)
                received = event.xbutton;
        }
        return received.has_value();
    });
    ASSERT_TRUE(received);
    EXPECT_EQ(received->window, grandchild);
    EXPECT_EQ(std::pair(received->x, received->y), std::pair(10, 10));
    EXPECT_EQ(std::pair(received->x_root, received->y_root), std::pair(270, 280));
    XDestroyWindow(x.display, window);
}

TEST(InputInjection, PidModeSendsOnlyToADrawableWindowOfTheNamedProcess)
{
    XConnection x;
    const Window root = DefaultRootWindow(x.display);
    const long self = getpid();
    const Atom pidAtom = XInternAtom(x.display, "_NET_WM_PID", False);
    // Tags a window with this process's pid and returns it, so cases can be built in one line.
    auto named = [&](Window window) {
        XChangeProperty(x.display, window, pidAtom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&self), 1);
        return window;
    };
    // Zeroed attributes with a value mask of 0, as an input-only window needs no visual
    // attributes.
    XSetWindowAttributes attributes{};
    const Window owned = named(XCreateSimpleWindow(x.display, root, 0, 0, 50, 50, 0, 0, 0));
    const Window unnamed = XCreateSimpleWindow(x.display, root, 0, 0, 50, 50, 0, 0, 0);
    const Window inputOnly =
        named(XCreateWindow(x.display, root, 0, 0, 50, 50, 0, 0, InputOnly, CopyFromParent, 0, &attributes));
    const Window gone = named(XCreateSimpleWindow(x.display, root, 0, 0, 50, 50, 0, 0, 0));
    // The id is kept after the window is destroyed, so the injector is handed a window that no
    // longer exists.
    XDestroyWindow(x.display, gone);
    XSync(x.display, False);

    struct Case {
        const char* what;
        Window window;
        std::int32_t pid;
        bool sent;
    };
    // Only a process mismatch, an input-only window or a missing window refuses. A window without
    // _NET_WM_PID is accepted whatever pid is asked, and pid 0 skips the check.
    const Case cases[] = {
        {"owned by the pid", owned, std::int32_t(self), true},
        {"owned by another pid", owned, std::int32_t(self) + 1, false},
        {"no pid asked", owned, 0, true},
        {"window names no process", unnamed, std::int32_t(self) + 1, true},
        {"input-only window", inputOnly, std::int32_t(self), false},
        {"destroyed window", gone, std::int32_t(self), false},
    };
    auto injector = ::injector(InputInjector::Mode::pid);
    for (const Case& c : cases) {
        // Key and pointer events must follow the same rule for each case.
        EXPECT_EQ(injector->inject(key(InputEvent::Kind::keyDown, std::uint32_t(c.window)), {}, c.pid), c.sent) << c.what;
        EXPECT_EQ(injector->inject(mouse(InputEvent::Kind::mouseMove, std::uint32_t(c.window), 5, 5), {}, c.pid), c.sent)
            << c.what;
    }
    // The destroyed window is left out, since it is already gone.
    for (Window window : {owned, unnamed, inputOnly})
        XDestroyWindow(x.display, window);
}
