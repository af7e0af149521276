// GoogleTest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include "AmbAgent/ServerWindowList.h"
#include "AmbAgent/WindowManagerAX.h"
#include "AmbAgent/WindowTracker.h"
#include "Platform/X11/EwmhWindowCommands.h"
#include "Platform/X11/EwmhWindowServer.h"
#include "Support/X11/X11TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <functional>
#include <unistd.h>

using namespace amb;
using namespace amb::test;

namespace {

// Each call wraps the test display through XDisplay::shared; the server and command objects each
// take one from their own call.
std::shared_ptr<x11::XDisplay> display()
{
    return x11::XDisplay::shared(testDisplay());
}

// Searches the full list, on screen or not, and gives nothing when the server gives no list or the
// id is absent, so callers can poll it until the window appears.
std::optional<WindowRecord> listed(x11::EwmhWindowServer& server, std::uint32_t id)
{
    const auto records = server.windows(false);
    if (!records)
        return std::nullopt;
    const auto found = std::find_if(records->begin(), records->end(), [&](const auto& r) { return r.id == id; });
    return found == records->end() ? std::nullopt : std::optional(*found);
}

void setTitle(Display* x, std::uint32_t window, const std::string& title)
{
    // Writes the title as 8-bit UTF8_STRING data of the string's byte length; XSync pushes it out
    // before returning, so a poll that follows can see it.
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_NAME", False), XInternAtom(x, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XSync(x, False);
}

// An unmanaged pop-up menu of process `pid` at 40, 50, 120 × 90, mapped in front of every window.
Window openMenu(Display* x, long pid)
{
    // override_redirect keeps any window manager from taking the window, which is what leaves it
    // unmanaged.
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    const Window menu = XCreateWindow(x, DefaultRootWindow(x), 40, 50, 120, 90, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWOverrideRedirect, &attributes);
    // The pid is passed as a long, which is what Xlib expects for format-32 property data.
    XChangeProperty(x, menu, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    const Atom popup = XInternAtom(x, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    XChangeProperty(x, menu, XInternAtom(x, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&popup), 1);
    XMapRaised(x, menu);
    XSync(x, False);
    return menu;
}

// The poll with nothing reacting to it and no menus hidden.
struct Poll {
    // Each Poll makes its own server, list and tracker; the tracker gets a fresh cache, empty
    // options and a source that always returns an empty map.
    std::shared_ptr<x11::EwmhWindowServer> server = std::make_shared<x11::EwmhWindowServer>(display());
    std::shared_ptr<ServerWindowList> list = std::make_shared<ServerWindowList>(server, ServerWindowList::Options {});
    WindowTracker tracker {list, std::make_shared<LockedWindowCache>(), {},
                           [] { return std::map<std::int32_t, WindowTracker::Clock::time_point> {}; }};
    std::vector<WindowEvent> seen;

    // Polls until an event of the kind for the window arrives; the events before it are kept in `seen`.
    std::optional<WindowEvent> awaitEvent(WindowEvent::Kind kind, std::uint32_t window)
    {
        std::optional<WindowEvent> found;
        // Every polled event goes into seen, including events that come after the match in the
        // same batch, but only the first match is kept.
        waitFor([&] {
            for (const auto& event : tracker.poll()) {
                seen.push_back(event);
                if (!found && event.kind == kind && event.window.windowID == window)
                    found = event;
            }
            return found.has_value();
        });
        // Empty when waitFor gave up before a matching event arrived.
        return found;
    }
};

} // namespace

TEST(EwmhWindowServer, WithoutAManagerListsTheRootsChildrenInRootCoordinates)
{
    PatternWindow pattern(0.5, 10, "Amb Plain");
    x11::EwmhWindowServer server(display());
    ASSERT_FALSE(server.hasWindowManager());
    XConnection x;
    XMoveWindow(x.display, pattern.window, 37, 41);
    XSync(x.display, False);

    // The move reaches the server's connection later, so the list is polled until x reads 37
    // before the record is taken.
    ASSERT_TRUE(waitFor([&] { return listed(server, pattern.window) && listed(server, pattern.window)->bounds->x == 37; }));
    const auto record = *listed(server, pattern.window);
    EXPECT_EQ(record.pid, pattern.process.pid());
    // 320 by 200 is the fixture's size, which the move leaves unchanged.
    EXPECT_EQ(record.bounds, (WireRect {37, 41, 320, 200}));
    EXPECT_EQ(record.title, "Amb Plain");
    EXPECT_EQ(record.isOnScreen, true);
    EXPECT_FALSE(record.alpha);
    EXPECT_EQ(server.window(pattern.window), record);

    // Opacity is the alpha; an unmapped window is listed off screen and left out of the on-screen list.
    const unsigned long half = 0x7fffffff;
    // 0x7fffffff is about half of 0xffffffff, the largest 32-bit cardinal, so the alpha read back
    // is near 0.5.
    XChangeProperty(x.display, pattern.window, XInternAtom(x.display, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&half), 1);
    XUnmapWindow(x.display, pattern.window);
    XSync(x.display, False);
    // A direct lookup still returns the unmapped window, marked off screen, whereas windows(true)
    // below leaves it out.
    const auto hidden = server.window(pattern.window);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->isOnScreen, false);
    EXPECT_NEAR(hidden->alpha.value_or(0), 0.5, 0.001);
    const auto onScreen = server.windows(true);
    ASSERT_TRUE(onScreen);
    EXPECT_TRUE(std::none_of(onScreen->begin(), onScreen->end(), [&](const auto& r) { return r.id == pattern.window; }));

    EXPECT_FALSE(server.window(0x7ffffff0));
}

TEST(EwmhWindowServer, PollReportsEveryChangeOfAManagedWindow)
{
    WindowManager manager;
    Poll poll;
    ASSERT_TRUE(poll.server->hasWindowManager());
    PatternWindow first(0.5, 10, "Amb First");
    const std::int32_t firstPID = first.process.pid();
    ASSERT_TRUE(poll.awaitEvent(WindowEvent::Kind::created, first.window));
    PatternWindow second(0.5, 10, "Amb Second");
    ASSERT_TRUE(poll.awaitEvent(WindowEvent::Kind::created, second.window));
    // The second window is created last; waiting until its process is frontmost means the later
    // focus step is a real change for the first window.
    ASSERT_TRUE(waitFor([&] { return poll.server->frontmostPID() == second.process.pid(); }));

    WindowManagerAX ax(poll.server, std::make_shared<x11::EwmhWindowCommands>(display()));
    XConnection x;
    // Every action names the first window and its owner pid; a frame is given only for move and
    // resize.
    const auto act = [&](WindowAction::Kind kind, std::optional<WireRect> frame = std::nullopt) {
        return ax.perform(WindowAction {first.window, kind, frame}, firstPID);
    };
    struct Step {
        const char* what;
        std::function<bool()> change;
        WindowEvent::Kind expected;
        std::function<void(const GuestWindow&)> check;
    };
    // The steps build on each other in order: the resize keeps the moved origin 300, 250, and the
    // close event still carries the renamed title.
    const Step steps[] = {
        {"move", [&] { return act(WindowAction::Kind::move, WireRect {300, 250, 0, 0}); }, WindowEvent::Kind::moved,
         [](const GuestWindow& w) { EXPECT_EQ(w.frame, (WireRect {300, 250, 320, 200})); }},
        {"resize", [&] { return act(WindowAction::Kind::resize, WireRect {0, 0, 400, 300}); },
         WindowEvent::Kind::resized, [](const GuestWindow& w) { EXPECT_EQ(w.frame, (WireRect {300, 250, 400, 300})); }},
        {"title", [&] { setTitle(x.display, first.window, "Amb Renamed"); return true; },
         WindowEvent::Kind::titleChanged, [](const GuestWindow& w) { EXPECT_EQ(w.title, "Amb Renamed"); }},
        {"focus", [&] { return act(WindowAction::Kind::focus); }, WindowEvent::Kind::focused,
         [](const GuestWindow& w) { EXPECT_TRUE(w.isFocused); }},
        {"minimize", [&] { return act(WindowAction::Kind::minimize); }, WindowEvent::Kind::minimized,
         [](const GuestWindow& w) { EXPECT_TRUE(w.isMinimized); }},
        {"restore", [&] { return act(WindowAction::Kind::restore); }, WindowEvent::Kind::restored,
         [](const GuestWindow& w) { EXPECT_TRUE(w.isOnScreen); }},
        {"close", [&] { return act(WindowAction::Kind::close); }, WindowEvent::Kind::closed,
         [](const GuestWindow& w) { EXPECT_EQ(w.title, "Amb Renamed"); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // ASSERT stops the list at the first failing step, since every later step depends on the
        // state it leaves.
        ASSERT_TRUE(step.change());
        const auto event = poll.awaitEvent(step.expected, first.window);
        ASSERT_TRUE(event);
        step.check(event->window);
    }
    // Actions name the owner: the other app's window is refused, and so is a window that is gone.
    EXPECT_FALSE(ax.perform(WindowAction {second.window, WindowAction::Kind::minimize, {}}, firstPID));
    // After the close step the first window is gone, so even its own owner is refused.
    EXPECT_FALSE(act(WindowAction::Kind::focus));
    // No step made the other window report a change.
    EXPECT_TRUE(std::none_of(poll.seen.begin(), poll.seen.end(), [&](const WindowEvent& e) {
        // The second window may report created and focused, because it was made in this test and
        // was frontmost before the first window's steps began.
        return e.window.windowID == second.window && e.kind != WindowEvent::Kind::created &&
               e.kind != WindowEvent::Kind::focused;
    }));
}

TEST(EwmhWindowServer, WithoutAManagerActionsConfigureTheWindowThemselves)
{
    PatternWindow pattern(0.5, 10, "Amb Unmanaged");
    const auto server = std::make_shared<x11::EwmhWindowServer>(display());
    ASSERT_FALSE(server->hasWindowManager());
    WindowManagerAX ax(server, std::make_shared<x11::EwmhWindowCommands>(display()));
    const std::int32_t pid = pattern.process.pid();
    const auto act = [&](WindowAction::Kind kind, std::optional<WireRect> frame = std::nullopt) {
        return ax.perform(WindowAction {pattern.window, kind, frame}, pid);
    };

    // setFrame sets origin and size in one action; the result is polled because the server sees it
    // only after the request is processed.
    ASSERT_TRUE(act(WindowAction::Kind::setFrame, WireRect {50, 60, 300, 210}));
    EXPECT_TRUE(waitFor([&] { return server->window(pattern.window)->bounds == WireRect {50, 60, 300, 210}; }));
    ASSERT_TRUE(act(WindowAction::Kind::focus));
    EXPECT_TRUE(waitFor([&] { return server->frontmostPID() == pid; }));
    // Nothing iconifies a window without a manager.
    EXPECT_FALSE(act(WindowAction::Kind::minimize));
    // The fixture takes the delete protocol and ends.
    ASSERT_TRUE(act(WindowAction::Kind::close));
    EXPECT_TRUE(waitFor([&] { return !server->window(pattern.window); }));
}

// Without a manager, bringing an app forward restacks its window itself: in front of the other app's window, never
// over its own open menu, and an app in front already keeps its stacking while it takes the keyboard back.
TEST(EwmhWindowServer, WithoutAManagerAnAppComesForwardBelowItsOpenMenu)
{
    PatternWindow owner(0.5, 10, "Amb Owner");
    PatternWindow other(0.5, 10, "Amb Other");
    XConnection x;
    // The menu is opened before the server exists and is mapped raised, so it starts in front of
    // both fixture windows.
    const Window menu = openMenu(x.display, owner.process.pid());
    const auto server = std::make_shared<x11::EwmhWindowServer>(display());
    ASSERT_FALSE(server->hasWindowManager());
    WindowManagerAX ax(server, std::make_shared<x11::EwmhWindowCommands>(display()));
    // Front to back, the three windows as the server stacks them.
    const auto stacking = [&] {
        // Only the three windows of interest are kept, in the server's front-to-back order, so
        // other windows on the display cannot disturb the comparisons.
        std::vector<std::uint32_t> ids;
        for (const auto& r : server->windows(true).value_or(std::vector<WindowRecord> {}))
            if (r.id == menu || r.id == owner.window || r.id == other.window)
                ids.push_back(*r.id);
        return ids;
    };
    const auto ownerPID = owner.process.pid();
    // At the start the window created second, other, lies above owner, and the menu lies above
    // both.
    ASSERT_EQ(stacking(), (std::vector<std::uint32_t> {std::uint32_t(menu), other.window, owner.window}));

    // The restack is checked at once, while frontmostPID is polled because the focus change can
    // show up later.
    EXPECT_TRUE(ax.activate(ownerPID, std::chrono::milliseconds(0)));
    EXPECT_EQ(stacking(), (std::vector<std::uint32_t> {std::uint32_t(menu), owner.window, other.window}));
    EXPECT_TRUE(waitFor([&] { return server->frontmostPID() == ownerPID; }));

    // The keyboard went elsewhere, the app stayed in front: it takes the keyboard back, its menu stays in front.
    XSetInputFocus(x.display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(x.display, False);
    // Without this, the next activate would not show the keyboard being taken back.
    ASSERT_NE(server->frontmostPID(), ownerPID);
    EXPECT_TRUE(ax.activate(ownerPID, std::chrono::milliseconds(0)));
    EXPECT_EQ(server->frontmostPID(), ownerPID);
    EXPECT_EQ(stacking(), (std::vector<std::uint32_t> {std::uint32_t(menu), owner.window, other.window}));

    // The other app's window brought forward passes the owner's window, not the menu.
    EXPECT_TRUE(ax.perform(WindowAction {other.window, WindowAction::Kind::focus, std::nullopt}, other.process.pid()));
    // other passes owner but stays under owner's menu, which gives menu, other, owner.
    EXPECT_EQ(stacking(), (std::vector<std::uint32_t> {std::uint32_t(menu), other.window, owner.window}));
    EXPECT_EQ(server->frontmostPID(), other.process.pid());
    // The menu belongs to this test's own connection, so it is destroyed here.
    XDestroyWindow(x.display, menu);
    XSync(x.display, False);
}

TEST(EwmhWindowServer, UnmanagedMenusStandInFrontOfManagedWindows)
{
    WindowManager manager;
    PatternWindow pattern(0.5, 10, "Amb Behind");
    XConnection x;
    const Window menu = openMenu(x.display, pattern.process.pid());

    const auto server = std::make_shared<x11::EwmhWindowServer>(display());
    ServerWindowList list(server, {});
    std::vector<GuestWindow> windows;
    // The list may not hold both windows at first, so current is polled until it has at least two.
    ASSERT_TRUE(waitFor([&] {
        windows = list.current({}, false);
        return windows.size() >= 2;
    }));
    EXPECT_EQ(windows[0].windowID, menu);
    EXPECT_EQ(windows[0].layer, 101);
    // The frame is exactly the one openMenu set: 40, 50, 120 by 90.
    EXPECT_EQ(windows[0].frame, (WireRect {40, 50, 120, 90}));
    EXPECT_EQ(windows[1].windowID, pattern.window);

    XUnmapWindow(x.display, menu);
    XSync(x.display, False);
    // Read once, with no polling, right after the synced unmap.
    windows = list.current({}, false);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].windowID, pattern.window);
}

// A window without _NET_WM_PID (a plain Xlib program's) is owned by the process of the client that made it.
TEST(EwmhWindowServer, AWindowWithoutItsPidIsOwnedByTheClientThatMadeIt)
{
    XConnection x;
    // No _NET_WM_PID is set on this window, so the expected owner is this test process, whose
    // connection created it.
    const Window window = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 20, 20, 120, 90, 0, 0, 0);
    XMapWindow(x.display, window);
    XSync(x.display, False);
    x11::EwmhWindowServer server(display());
    ASSERT_TRUE(waitFor([&] { return listed(server, std::uint32_t(window)).has_value(); }));
    EXPECT_EQ(listed(server, std::uint32_t(window))->pid, ::getpid());
    XDestroyWindow(x.display, window);
    XSync(x.display, False);
}

// A manager that runs but whose stacking list cannot be read (it is restarting) gives no list at all, rather than
// its frames in place of the windows, which would read as every window closed.
TEST(EwmhWindowServer, AManagerWithoutAReadableStackingListGivesNoList)
{
    PatternWindow pattern(0.5, 10, "Amb Listed");
    XConnection x;
    const Window root = DefaultRootWindow(x.display);
    const Atom check = XInternAtom(x.display, "_NET_SUPPORTING_WM_CHECK", False);
    // The manager here is a bare 1 by 1 window whose check property points at itself, with the
    // root's check pointing at it; the test shows this pair is enough for hasWindowManager.
    const Window manager = XCreateSimpleWindow(x.display, root, 0, 0, 1, 1, 0, 0, 0);
    XChangeProperty(x.display, manager, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&manager), 1);
    XChangeProperty(x.display, root, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&manager), 1);
    // With the stacking list deleted while a manager appears to run, windows(false) gives no value
    // at all, not an empty list.
    XDeleteProperty(x.display, root, XInternAtom(x.display, "_NET_CLIENT_LIST_STACKING", False));
    XSync(x.display, False);

    x11::EwmhWindowServer server(display());
    EXPECT_TRUE(server.hasWindowManager());
    EXPECT_FALSE(server.windows(false).has_value());

    // Removing the root's check ends the manager for the same server object, which then lists the
    // fixture window again; the manager is therefore looked for after construction, not fixed when
    // the server is made.
    XDeleteProperty(x.display, root, check);
    XDestroyWindow(x.display, manager);
    XSync(x.display, False);
    ASSERT_FALSE(server.hasWindowManager());
    EXPECT_TRUE(listed(server, pattern.window).has_value());
}
