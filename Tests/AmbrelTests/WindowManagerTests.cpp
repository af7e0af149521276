/*
 * Checks how guest windows become host windows. HostGeometry maps frames between the guest's
 * coordinates and the host's flipped screen space. The window manager tests go through the
 * fixture: make() builds a fresh manager, optionally with simulation on or with agent
 * capabilities. show() and handle() feed in guest windows and events, and host(id), desktop, log
 * and the peer's recorded control messages show the results. Each test reads peer messages only
 * after peer->sync(), and advance() moves the clock that the echo and key-frame timing rules
 * depend on.
 */
#include "Support/App/WindowManagerFixture.h"

#include "Ambrel/Windows/HostGeometry.h"

#include <cmath>
#include <limits>

namespace amb::mirroring {
namespace {

using namespace std::chrono_literals;
using Kind = WindowEvent::Kind;

// One screen 1512 × 982 whose visible frame is only 945 high. The flip uses the full height 982,
// and clamping uses the visible frame.
const std::vector<HostScreen> workedScreen = {HostScreen {{0, 0, 1512, 982}, {0, 0, 1512, 945}}};

// Traced for the first two cases: guest y 50 with height 600 lands at 982 − 50 − 600 = 332. The
// offset is added to the guest origin before the flip, so {60, 60} gives x 160 and y 982 − 110 −
// 600 = 272.
TEST(HostGeometry, MapsGuestFramesToHostFramesAsTheWorkedExampleDoes)
{
    struct Case {
        const char* what;
        HostPoint offset;
        std::vector<HostScreen> screens;
        WireRect guest;
        HostRect host;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // "Sticks out right" shifts left to 1512 − 800 = 712, and width 2000 is cut to the 1512 union.
    // A bottom at 982 − 900 − 600 = −518 is raised to 0. With no screen or a NaN coordinate the
    // fallback {100, 100, 400, 300} comes back. The 1 × 0.5 window grows to 2 × 2 and is held
    // under the visible top at 945 − 2 = 943. Across two 1000-wide screens, x 1500 shifts to 2000
    // − 800 = 1200 and y flips against 800.
    const std::vector<Case> cases = {
        {"fits and stays", {0, 0}, workedScreen, {100, 50, 800, 600}, {100, 332, 800, 600}},
        {"Simulation offset", {60, 60}, workedScreen, {100, 50, 800, 600}, {160, 272, 800, 600}},
        {"sticks out right", {0, 0}, workedScreen, {1400, 50, 800, 600}, {712, 332, 800, 600}},
        {"wider than the union", {0, 0}, workedScreen, {0, 50, 2000, 600}, {0, 332, 1512, 600}},
        {"below the visible frame", {0, 0}, workedScreen, {100, 900, 800, 600}, {100, 0, 800, 600}},
        {"no screen", {0, 0}, {}, {100, 50, 800, 600}, {100, 100, 400, 300}},
        {"not finite", {0, 0}, workedScreen, {nan, 50, 800, 600}, {100, 100, 400, 300}},
        {"tiny grows to 2 and stays visible", {0, 0}, workedScreen, {10, 10, 1, 0.5}, {10, 943, 2, 2}},
        {"two screens side by side",
         {0, 0},
         {HostScreen {{0, 0, 1000, 800}, {0, 0, 1000, 800}}, HostScreen {{1000, 0, 1000, 800}, {1000, 0, 1000, 800}}},
         {1500, 100, 800, 300},
         {1200, 400, 800, 300}},
    };
    for (const auto& c : cases) {
        const HostGeometry geometry(c.offset, c.screens);
        EXPECT_EQ(geometry.hostRect(c.guest), c.host) << c.what;
    }
}

// guestRect only inverts the flip and the offset, with no clamping. Host y 900 gives 982 − 900 −
// 600 = −518 unchanged, and host y 272 with the offset gives 982 − 272 − 600 − 60 = 50.
TEST(HostGeometry, MapsHostFramesBackWithoutClamping)
{
    EXPECT_EQ(HostGeometry({0, 0}, workedScreen).guestRect({100, 332, 800, 600}), (WireRect {100, 50, 800, 600}));
    EXPECT_EQ(HostGeometry({60, 60}, workedScreen).guestRect({160, 272, 800, 600}), (WireRect {100, 50, 800, 600}));
    EXPECT_EQ(HostGeometry({0, 0}, workedScreen).guestRect({-50, 900, 800, 600}), (WireRect {-50, -518, 800, 600}));
    // No screen: the flip uses 1080.
    EXPECT_EQ(HostGeometry({0, 0}, {}).guestRect({100, 100, 400, 300}), (WireRect {100, 680, 400, 300}));
}

// MARK: Showing

using WindowManagerShowing = WindowManagerFixture;

TEST_F(WindowManagerShowing, ShowsAWindowAtItsHostFrameAndStartsItsStream)
{
    // The default guest frame is the worked example's {100, 50, 800, 600}, so the host frame
    // matches the first HostGeometry case.
    make();
    show(guest(11, 500), true);
    auto* window = host(11);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->frame(), (HostRect {100, 332, 800, 600}));
    EXPECT_EQ(window->title, "Window 11");
    EXPECT_TRUE(window->visible);
    // Showing makes the new window key and activates the desktop exactly once.
    EXPECT_EQ(desktop->key, window);
    EXPECT_EQ(desktop->activations, 1);
    EXPECT_TRUE(window->dropTarget);
    EXPECT_TRUE(logged("Ambrel: showing guest window 11 of pid 500 (com.example.app) layer 0 800×600"));
    peer->sync();
    const auto starts = peer->all<ControlMessage::startStream>();
    ASSERT_EQ(starts.size(), 1u);
    // The first stream gets id 1 and is tied to window 11, and streamID(11) reads the same id
    // back.
    EXPECT_EQ(starts[0].request, (StreamRequest {1, 11, 60, 1.0, VideoCodec::h264}));
    EXPECT_EQ(manager->streamID(11), 1u);

    // Shown again: nothing new.
    show(guest(11, 500));
    peer->sync();
    EXPECT_EQ(peer->all<ControlMessage::startStream>().size(), 1u);
}

TEST_F(WindowManagerShowing, RefusesDegenerateAndAttachedWindows)
{
    make();
    struct Case {
        const char* what;
        GuestWindow window;
        bool shown;
    };
    auto sheet = guest(3, 500);
    sheet.attachedTo = 1;
    // The cases show that a side of 1 is refused while 2 × 2 is enough, and that any window with
    // attachedTo set is refused.
    const std::vector<Case> cases = {
        {"1 × 500", guest(1, 500, {0, 0, 1, 500}), false},
        {"2 × 2", guest(2, 500, {0, 0, 2, 2}), true},
        {"attached to another window", sheet, false},
    };
    for (const auto& c : cases) {
        show(c.window);
        EXPECT_EQ(manager->hasWindow(c.window.windowID), c.shown) << c.what;
    }
}

TEST_F(WindowManagerShowing, KeepsToSixtyFourWindowsAndThirtyTwoPerProcess)
{
    make();
    // Ids 1 to 32 use up pid 500's share of 32, so window 33 of the same pid is refused even
    // though the total is far below 64.
    for (std::uint32_t id = 1; id <= 32; ++id)
        show(guest(id, 500, {double(id), 10, 300, 200}));
    show(guest(33, 500));
    EXPECT_FALSE(manager->hasWindow(33));
    EXPECT_TRUE(logged("Ambrel: window limit reached; ignoring guest window 33"));

    // Pid 600 adds 32 more to reach the total of 64, so window 66 is refused although its pid 700
    // has no windows yet.
    for (std::uint32_t id = 34; id <= 65; ++id)
        show(guest(id, 600, {double(id), 10, 300, 200}));
    EXPECT_EQ(manager->windowCount(), 64u);
    show(guest(66, 700));
    EXPECT_FALSE(manager->hasWindow(66));
    EXPECT_TRUE(logged("Ambrel: window limit reached; ignoring guest window 66"));

    // Closing one window frees a slot in the total, and window 66 is accepted.
    manager->close(1, false, false);
    show(guest(66, 700));
    EXPECT_TRUE(manager->hasWindow(66));
}

TEST_F(WindowManagerShowing, PlacesLayeredWindowsByTheirParent)
{
    struct Case {
        const char* what;
        // A window the app already has: none, visible, hidden, or a popup.
        enum { none, visible, hidden } existing;
        WireRect frame;
        std::int64_t layer;
        enum { ordinary, popup, dropped } expected;
    };
    // Rules borne out by the cases: layer 0 or below is always ordinary. A positive layer hangs as
    // a popup off a visible window of the same app. Without one, it is shown as ordinary only up
    // to layer 24 and only if large enough (50 × 30 passes; 40 wide or 29 high fails). A hidden
    // window does not count as a parent.
    const std::vector<Case> cases = {
        {"layer 0 with a visible window", Case::visible, {0, 0, 400, 300}, 0, Case::ordinary},
        {"negative layer", Case::none, {0, 0, 400, 300}, -20, Case::ordinary},
        {"menu over a visible window", Case::visible, {0, 0, 200, 300}, 3, Case::popup},
        {"tooltip over a visible window", Case::visible, {0, 0, 20, 10}, 101, Case::popup},
        {"first window on layer 3", Case::none, {0, 0, 400, 300}, 3, Case::ordinary},
        {"first window on layer 24", Case::none, {0, 0, 50, 30}, 24, Case::ordinary},
        {"first window on layer 25", Case::none, {0, 0, 400, 300}, 25, Case::dropped},
        {"first window too narrow", Case::none, {0, 0, 40, 300}, 3, Case::dropped},
        {"first window too low", Case::none, {0, 0, 400, 29}, 3, Case::dropped},
        {"app has a hidden window", Case::hidden, {0, 0, 400, 300}, 3, Case::dropped},
    };
    for (const auto& c : cases) {
        // A fresh manager and a cleared log per case keep one case's windows and messages out of
        // the next.
        make();
        log.clear();
        if (c.existing != Case::none) {
            show(guest(1, 500));
            // A minimized event leaves window 1 recorded but hidden, which is what makes the popup
            // case fail.
            if (c.existing == Case::hidden)
                handle(Kind::minimized, guest(1, 500));
        }
        show(guest(2, 500, c.frame, c.layer));
        auto* window = host(2);
        switch (c.expected) {
        case Case::ordinary:
            ASSERT_NE(window, nullptr) << c.what;
            EXPECT_FALSE(window->isPopup()) << c.what;
            EXPECT_EQ(window->setup.parent, nullptr) << c.what;
            EXPECT_TRUE(window->dropTarget) << c.what;
            break;
        case Case::popup:
            ASSERT_NE(window, nullptr) << c.what;
            EXPECT_TRUE(window->isPopup()) << c.what;
            EXPECT_EQ(window->setup.parent, host(1)) << c.what;
            EXPECT_FALSE(window->dropTarget) << c.what;
            EXPECT_FALSE(window->onBecameKey) << c.what;
            break;
        case Case::dropped:
            EXPECT_EQ(window, nullptr) << c.what;
            EXPECT_TRUE(logged(fmt::format("Ambrel: dropped layer-{} guest window 2 of pid 500: no parent window",
                                           c.layer)))
                << c.what;
            break;
        }
    }
}

TEST_F(WindowManagerShowing, APopupHangsOffTheFrontMostVisibleWindowOfItsApp)
{
    make();
    show(guest(1, 500));
    show(guest(2, 500, {0, 0, 300, 200}));
    show(guest(3, 600, {0, 0, 300, 200}));  // another app, in front of all
    host(1)->userClicks();                  // window 1 comes to the front of app 500
    show(guest(4, 500, {10, 10, 100, 100}, 101));
    EXPECT_EQ(host(4)->setup.parent, host(1));

    // With window 1 minimized, window 2 is app 500's front-most visible window and becomes the
    // parent.
    handle(Kind::minimized, guest(1, 500));
    show(guest(5, 500, {10, 10, 100, 100}, 101));
    EXPECT_EQ(host(5)->setup.parent, host(2));

    // A popup becomes no one's parent.
    show(guest(6, 600, {10, 10, 100, 100}, 3));
    EXPECT_EQ(host(6)->setup.parent, host(3));
}

TEST_F(WindowManagerShowing, ShowingUsesTheNewestCachedFrame)
{
    make();
    handle(Kind::moved, guest(7, 500, {200, 100, 640, 480}));
    show(guest(7, 500, {100, 50, 800, 600}));
    // The frame cached by the moved event, before the window existed, wins over the older frame
    // passed to show: 982 − 100 − 480 = 402.
    EXPECT_EQ(host(7)->frame(), (HostRect {200, 982 - 100 - 480, 640, 480}));
}

// A window shown from a list and announced again later, moved, resized and retitled meanwhile, follows the
// announcement; it stays one window with one stream.
TEST_F(WindowManagerShowing, ShowingAShownWindowAgainBringsItUpToDate)
{
    make();
    show(guest(7, 500, {100, 50, 800, 600}));
    GuestWindow later = guest(7, 500, {300, 200, 400, 260});
    later.title = "Later";
    // noteGeometry caches the later frame as the guest's newest, so the second show applies it to
    // the existing window.
    manager->noteGeometry(later);
    show(later);
    EXPECT_EQ(host(7)->frame(), (HostRect {300, 982 - 200 - 260, 400, 260}));
    EXPECT_EQ(host(7)->title, "Later");
    // The desktop still holds one window, so no second host window was made.
    EXPECT_EQ(desktop->order.size(), 1u);
    peer->sync();
    EXPECT_EQ(peer->all<ControlMessage::startStream>().size(), 1u);
}

TEST_F(WindowManagerShowing, AFailedStreamRequestClosesTheWindow)
{
    make();
    struct Case {
        const char* what;
        std::optional<ControlMessage> reply;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"error reply", ControlMessage::error {ErrorInfo {"failed", "noVideo: capture refused"}},
         "Ambrel: stream for window 8 failed: failed: noVideo: capture refused"},
        {"no reply", std::nullopt, "Ambrel: stream for window 8 failed: timeout: no reply to startStream within 0.3 s"},
    };
    for (const auto& c : cases) {
        // lastClosed is cleared per case, so each case checks only its own last-window report.
        lastClosed.clear();
        // The script answers every control message. A nullopt reply leaves startStream unanswered
        // until the 0.3 s timeout fails the stream.
        peer->setScript([&c](const ControlMessage&) { return c.reply; });
        show(guest(8, 500));
        EXPECT_FALSE(manager->hasWindow(8)) << c.what;
        EXPECT_TRUE(logged(c.error)) << c.what;
        // Window 8 was pid 500's only window, so closing it after the failure reports the app's
        // last window.
        EXPECT_EQ(lastClosed, std::vector<std::int32_t> {500}) << c.what;
        peer->sync();
        // The host closed its own window: the guest hears only that the stream stops.
        EXPECT_TRUE(peer->all<ControlMessage::windowAction>().empty()) << c.what;
    }
}

// MARK: Geometry cache

using WindowManagerGeometry = WindowManagerFixture;

TEST_F(WindowManagerGeometry, PrunesTheOlderHalfOfUnshownEntriesPast512)
{
    make();
    show(guest(1, 500));
    // 512 unshown entries come on top of the one shown window, one more than the limit allows.
    for (std::uint32_t id = 1000; id < 1512; ++id)
        manager->noteGeometry(guest(id, 500));
    // 1 shown + 512 unshown = 513 entries: the 256 oldest unshown ones go.
    EXPECT_EQ(manager->cachedFrameCount(), 257u);
    EXPECT_TRUE(manager->cachedFrame(1));
    EXPECT_FALSE(manager->cachedFrame(1000));
    EXPECT_FALSE(manager->cachedFrame(1255));
    EXPECT_TRUE(manager->cachedFrame(1256));
    EXPECT_TRUE(manager->cachedFrame(1511));

    // Noting a window again makes it new: the next prune takes the old ones around it and the oldest new one.
    for (std::uint32_t id = 2000; id < 2128; ++id)
        manager->noteGeometry(guest(id, 500));
    manager->noteGeometry(guest(1300, 500));
    for (std::uint32_t id = 2128; id < 2256; ++id)
        manager->noteGeometry(guest(id, 500));
    // After the first prune, 1256 to 1511 remain. Adding 2000 to 2127, renewing 1300 and adding
    // 2128 to 2255 brings the cache back to 513. The 256 oldest unshown entries are then 1256 to
    // 1299 and 1301 to 1511 (255 entries) plus 2000, which leaves 1300 and 2001 to 2255 beside the
    // shown window.
    EXPECT_EQ(manager->cachedFrameCount(), 257u);
    EXPECT_TRUE(manager->cachedFrame(1300));
    EXPECT_FALSE(manager->cachedFrame(1299));
    EXPECT_FALSE(manager->cachedFrame(2000));
    EXPECT_TRUE(manager->cachedFrame(2001));
}

// MARK: Moves, focus and echoes

using WindowManagerMoves = WindowManagerFixture;

TEST_F(WindowManagerMoves, AHostMoveIsSentOnceAndItsEchoIsIgnored)
{
    make();
    show(guest(1, 500));
    auto* window = host(1);
    window->userMoves({200, 332, 800, 600});
    peer->sync();
    auto moves = peer->all<ControlMessage::windowAction>();
    ASSERT_EQ(moves.size(), 1u);
    // Host y 332 maps back to guest y 982 − 332 − 600 = 50, and the move goes out with the
    // window's id.
    EXPECT_EQ(moves[0].action, (WindowAction {1, WindowAction::Kind::move, WireRect {200, 50, 800, 600}}));

    struct Case {
        const char* what;
        std::chrono::milliseconds after;
        WireRect reported;
        HostRect expected;
    };
    // The delays add up. Reports at 0.1 s are ignored whatever they say. At 0.5 s, a report within
    // 1 pt of the sent frame is still ignored as an echo, while the 10-pt move is applied to the
    // host window.
    const std::vector<Case> cases = {
        {"echo 0.1 s later", 100ms, {200, 50, 800, 600}, {200, 332, 800, 600}},
        {"guest elsewhere 0.1 s later", 0ms, {300, 50, 800, 600}, {200, 332, 800, 600}},
        {"same place 0.5 s later, within 1 pt", 400ms, {200.6, 50.4, 800, 600}, {200, 332, 800, 600}},
        {"guest move 0.5 s later by 10 pt", 0ms, {210, 50, 800, 600}, {210, 332, 800, 600}},
    };
    for (const auto& c : cases) {
        advance(c.after);
        handle(Kind::moved, guest(1, 500, c.reported));
        EXPECT_EQ(window->frame(), c.expected) << c.what;
    }
    peer->sync();
    EXPECT_EQ(peer->all<ControlMessage::windowAction>().size(), 1u) << "a guest move is not sent back";
}

TEST_F(WindowManagerMoves, KeyChangesSendFocusAndReportTheApp)
{
    make();
    show(guest(1, 500));
    show(guest(2, 500, {0, 0, 300, 200}));
    host(2)->userClicks();
    peer->sync();
    const auto actions = peer->all<ControlMessage::windowAction>();
    ASSERT_EQ(actions.size(), 1u);
    // A focus action carries no frame, and the app listener receives pid 500.
    EXPECT_EQ(actions[0].action, (WindowAction {2, WindowAction::Kind::focus, std::nullopt}));
    EXPECT_EQ(focused, std::vector<std::int32_t> {500});
    EXPECT_TRUE(manager->streamWindowIsKey());
}

TEST_F(WindowManagerMoves, SimulationSendsNoFocusOrMoveAndShiftsWindows)
{
    make(true);
    show(guest(1, 500));
    // Simulation applies the {60, 60} offset from the worked example to the host frame.
    EXPECT_EQ(host(1)->frame(), (HostRect {160, 272, 800, 600}));
    host(1)->userClicks();
    host(1)->userMoves({300, 300, 800, 600});
    peer->sync();
    // In simulation neither the click nor the move reaches the guest, yet the app listener still
    // hears of the focus.
    EXPECT_TRUE(peer->all<ControlMessage::windowAction>().empty());
    EXPECT_EQ(focused, std::vector<std::int32_t> {500});
}

TEST_F(WindowManagerMoves, FollowsTheGuestsTitleFocusAndMinimizing)
{
    make();
    show(guest(1, 500));
    show(guest(2, 500, {0, 0, 300, 200}));
    auto* one = host(1);

    auto renamed = guest(1, 500);
    renamed.title = "Renamed";
    handle(Kind::titleChanged, renamed);
    EXPECT_EQ(one->title, "Renamed");

    // In the background a focus changes nothing; in front it orders the window front, not key.
    desktop->active = false;
    handle(Kind::focused, guest(1, 500));
    EXPECT_EQ(desktop->order.front(), host(2));
    desktop->active = true;
    handle(Kind::focused, guest(1, 500));
    EXPECT_EQ(desktop->order.front(), one);
    EXPECT_NE(desktop->key, one);

    // Minimizing hides the host window but keeps its record.
    handle(Kind::minimized, guest(1, 500));
    EXPECT_FALSE(one->visible);
    EXPECT_TRUE(manager->hasWindow(1));

    // A restore the host did not ask for only orders the window front.
    handle(Kind::restored, guest(1, 500, {120, 50, 800, 600}));
    EXPECT_TRUE(one->visible);
    // The restored event's frame is applied: x 120 and y 982 − 50 − 600 = 332.
    EXPECT_EQ(one->frame(), (HostRect {120, 332, 800, 600}));
    EXPECT_NE(desktop->key, one);
    peer->sync();
    EXPECT_TRUE(peer->all<ControlMessage::windowAction>().empty()) << "a guest frame is not a host move";
}

TEST_F(WindowManagerMoves, BringToFrontRestoresMinimizedWindowsThroughTheGuest)
{
    make();
    show(guest(1, 500));
    show(guest(2, 500, {0, 0, 300, 200}));
    show(guest(3, 600, {0, 0, 300, 200}));
    handle(Kind::minimized, guest(2, 500));
    desktop->active = false;
    // The baseline lets the checks below count only the activations caused by bringToFront and the
    // restore.
    const int activations = desktop->activations;

    // Window 1 becomes key because window 2 is minimized. Window 2 stays hidden until the guest
    // answers the restore request, and the desktop is activated once.
    manager->bringToFront(500);
    EXPECT_EQ(desktop->key, host(1));
    EXPECT_FALSE(host(2)->visible);
    EXPECT_EQ(desktop->activations, activations + 1);
    peer->sync();
    std::vector<WindowAction> restores;
    for (const auto& action : peer->all<ControlMessage::windowAction>())
        if (action.action.kind == WindowAction::Kind::restore)
            restores.push_back(action.action);
    EXPECT_EQ(restores, (std::vector<WindowAction> {{2, WindowAction::Kind::restore, std::nullopt}}));

    // This restore was asked for by the host, so unlike the unrequested one above it also makes
    // window 2 key and activates the desktop again.
    handle(Kind::restored, guest(2, 500, {0, 0, 300, 200}));
    EXPECT_TRUE(host(2)->visible);
    EXPECT_EQ(desktop->key, host(2));
    EXPECT_EQ(desktop->activations, activations + 2);
}

// MARK: Closing

using WindowManagerClosing = WindowManagerFixture;

TEST_F(WindowManagerClosing, ClosingStopsTheStreamAndNeverAsksTheGuestToClose)
{
    make();
    show(guest(1, 500));
    show(guest(2, 500, {0, 0, 300, 200}));
    auto* one = host(1);
    struct Case {
        std::uint32_t id;
        bool notifyGuest;
        bool notifyLastWindow;
        std::vector<std::int32_t> lastClosed;
    };
    // lastClosed accumulates across cases. In the third case it stays {500}, which shows that
    // closing a window no longer shown does nothing.
    const std::vector<Case> cases = {
        {1, true, true, {}},      // pid 500 still has window 2
        {2, true, true, {500}},   // its last window
        {2, true, true, {500}},   // not shown any more: nothing
    };
    for (const auto& c : cases) {
        manager->close(c.id, c.notifyGuest, c.notifyLastWindow);
        EXPECT_EQ(lastClosed, c.lastClosed) << "window " << c.id;
    }
    EXPECT_EQ(host(1), nullptr);
    (void)one;
    peer->sync();
    const auto stops = peer->all<ControlMessage::stopStream>();
    // Stops come in close order and carry streams 1 and 2, the ids the windows were given in the
    // order they were shown.
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].streamID, 1u);
    EXPECT_EQ(stops[1].streamID, 2u);
    EXPECT_TRUE(peer->all<ControlMessage::windowAction>().empty());
    // Closing also drops the window's cached frame.
    EXPECT_FALSE(manager->cachedFrame(1));
}

TEST_F(WindowManagerClosing, GuestEventsCloseWindowsThatEndOrBecomeAttached)
{
    make();
    show(guest(1, 500));
    show(guest(2, 500, {0, 0, 300, 200}));
    auto attached = guest(2, 500, {0, 0, 300, 200});
    attached.attachedTo = 1;
    // A moved event that now carries attachedTo closes the already shown window.
    handle(Kind::moved, attached);
    EXPECT_FALSE(manager->hasWindow(2));
    handle(Kind::closed, guest(1, 500));
    EXPECT_FALSE(manager->hasWindow(1));
    EXPECT_EQ(lastClosed, std::vector<std::int32_t> {500});
}

// A popup belongs to the window it hangs off: closing that window drops the popup's record and stops its stream.
TEST_F(WindowManagerClosing, ClosingAWindowClosesItsPopups)
{
    make();
    show(guest(1, 500));
    show(guest(2, 500, {0, 0, 300, 200}));
    // The click brings window 1 to the front of app 500, so the popup hangs off it.
    host(1)->userClicks();
    show(guest(3, 500, {10, 10, 100, 100}, 101));
    ASSERT_EQ(host(3)->setup.parent, host(1));

    // The third argument asks for the last-window report, yet lastClosed stays empty because
    // window 2 remains.
    manager->close(1, false, true);
    EXPECT_FALSE(manager->hasWindow(3));
    EXPECT_EQ(manager->windowIDs(), std::vector<std::uint32_t>{2});
    EXPECT_TRUE(lastClosed.empty()) << "window 2 is still there";
    peer->sync();
    // A set is used because only which streams stopped is checked, not their order.
    std::set<std::uint32_t> stopped;
    for (const auto& stop : peer->all<ControlMessage::stopStream>())
        stopped.insert(stop.streamID);
    EXPECT_EQ(stopped, (std::set<std::uint32_t>{1, 3}));

    manager->close(2, false, true);
    EXPECT_EQ(lastClosed, std::vector<std::int32_t>{500});
}

// MARK: Frames and scale

using WindowManagerFrames = WindowManagerFixture;

TEST_F(WindowManagerFrames, FramesReachTheirWindowAndTheFirstOneIsReportedOnce)
{
    make();
    show(guest(1, 500));
    show(guest(2, 600, {0, 0, 300, 200}));
    // The second argument of sendRawFrame becomes the first pixel byte, and the waits below use it
    // to tell which frame a window shows last.
    peer->sendRawFrame(1, 1);
    peer->sendRawFrame(2, 1);
    peer->sendRawFrame(1, 2);
    ASSERT_TRUE(spinUntil([&] { return !host(2)->shown.empty() && host(1)->shown.size() >= 1; }));
    ASSERT_TRUE(spinUntil([&] { return host(1)->shown.back().first->baseAddress()[0] == 2; }));
    // There are two first-frame reports, one per window, although window 1 received two frames.
    EXPECT_EQ(firstFrames.size(), 2u);
    EXPECT_TRUE(logged("Ambrel: first frame for window 1: 4×2 px at 100%"));
    EXPECT_EQ(host(1)->shown.back().second, 1.0);
    EXPECT_EQ(manager->framesShown(), (std::map<std::uint32_t, std::uint64_t> {{1, host(1)->shown.size()},
                                                                              {2, host(2)->shown.size()}}));
    EXPECT_EQ(manager->window(2), host(2));
    EXPECT_EQ(manager->window(9), nullptr);

    // A closed window's stream is dropped.
    manager->close(2, false, false);
    // Stream 2's frame is sent before frame 3 of stream 1. Once frame 3 shows, the dropped frame
    // has been handled, and it added no report.
    peer->sendRawFrame(2, 2);
    peer->sendRawFrame(1, 3);
    ASSERT_TRUE(spinUntil([&] { return host(1)->shown.back().first->baseAddress()[0] == 3; }));
    EXPECT_EQ(firstFrames.size(), 2u);
}

TEST_F(WindowManagerFrames, DecodeErrorsAskForOneKeyFrameEveryHalfSecond)
{
    make();
    show(guest(1, 500));
    VideoFrameHeader broken;
    broken.streamID = 1;
    broken.codec = VideoCodec::h264;
    broken.width = 4;
    broken.height = 2;
    // Each call sends one frame on stream 1 that fails to decode.
    const auto errors = [&](int count) {
        for (int error = 0; error < count; ++error)
            peer->sendVideo(broken, Bytes {0, 0, 0, 1, 0x65});
    };
    // Three errors at the same instant give only one request.
    errors(3);
    ASSERT_TRUE(spinUntil([&] { return peer->all<ControlMessage::requestKeyframe>().size() == 1; }));
    // At 499 ms the error is still inside the half second and asks for nothing. 1 ms more reaches
    // 500 ms and a second request goes out.
    advance(499ms);
    errors(1);
    advance(1ms);
    errors(1);
    ASSERT_TRUE(spinUntil([&] { return peer->all<ControlMessage::requestKeyframe>().size() >= 2; }));
    // After sync the exact count of 2 shows that no further request was queued.
    peer->sync();
    EXPECT_EQ(peer->all<ControlMessage::requestKeyframe>().size(), 2u);
}

TEST_F(WindowManagerFrames, AdaptsTheCaptureScaleOnlyForAnAgentThatTakesStreamUpdates)
{
    struct Case {
        const char* what;
        std::vector<std::string> capabilities;
        std::uint16_t nativeScale;
        std::vector<double> updates;
    };
    // nativeScale is in hundredths, per the case names. The update is the host scale over the
    // native one: 1.0 / 2.0 = 0.5, while 1.0 / 8.0 = 0.125 is raised to 0.25. A ratio of 1, a
    // native scale of 0 or a missing stream-update capability sends none.
    const std::vector<Case> cases = {
        {"no stream-update", {}, 200, {}},
        {"native 2.0 on a host of 1.0", {"stream-update"}, 200, {0.5}},
        {"native 1.0", {"stream-update"}, 100, {}},
        {"native scale 0", {"stream-update"}, 0, {}},
        {"native 8.0 is raised to 0.25", {"stream-update"}, 800, {0.25}},
    };
    for (const auto& c : cases) {
        make(false, c.capabilities);
        show(guest(1, 500));
        peer->sendRawFrame(1, 1, c.nativeScale);
        // Waiting until the second frame shows makes sure both frames were handled before the
        // scale change.
        peer->sendRawFrame(1, 2, c.nativeScale);
        ASSERT_TRUE(spinUntil([&] { return host(1)->framesShown() >= 1; })) << c.what;
        ASSERT_TRUE(spinUntil([&] { return host(1)->shown.back().first->baseAddress()[0] == 2; })) << c.what;
        // The host screen changes within 0.01 of the ratio: no update.
        host(1)->scale = 1.005;
        host(1)->onBackingScaleChange(1.005);
        peer->sync();
        std::vector<double> scales;
        for (const auto& update : peer->all<ControlMessage::updateStream>())
            scales.push_back(update.request.scale);
        EXPECT_EQ(scales, c.updates) << c.what;
    }
}

} // namespace
} // namespace amb::mirroring
