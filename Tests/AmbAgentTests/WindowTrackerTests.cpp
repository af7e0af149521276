/*
 * Tests WindowDiffer, which turns successive window snapshots into events, and WindowTracker,
 * which polls a ServerWindowList, diffs the result, keeps a LockedWindowCache for hit tests and
 * tells its Reactions of changes. The tracker fixture reads the per-process deadlines and the
 * clock through lambdas at each poll, so tests can change them between polls. Some reactions run
 * within the poll and others are posted to the main thread, which drain waits for. Menus that
 * appear while their process's deadline lies ahead are kept out of the events until they close.
 */
#include "Support/Agent/AgentTestSupport.h"
#include "FakeWindowServer.h"
#include "Support/GuestWindows.h"

#include "AmbAgent/WindowDiffer.h"
#include "AmbAgent/WindowTracker.h"
#include "AmbQtCore/MainThread.h"

#include <gtest/gtest.h>

namespace amb::test {
namespace {

using namespace std::chrono_literals;
using Kind = WindowEvent::Kind;

// Every window here belongs to process 10, and an off-screen window is also marked minimized.
GuestWindow window(std::uint32_t id, WireRect frame, bool onScreen = true, std::string title = "t", bool focused = false)
{
    GuestWindow w = test::guestWindow(id, 10, frame);
    w.title = std::move(title);
    w.isOnScreen = onScreen;
    w.isMinimized = !onScreen;
    w.isFocused = focused;
    return w;
}

std::vector<Kind> kinds(const std::vector<WindowEvent>& events)
{
    std::vector<Kind> out;
    for (const auto& event : events)
        out.push_back(event.kind);
    return out;
}

TEST(WindowDiffer, ChangesOfOneWindowBetweenTwoPollsGiveTheirEventsInOrder)
{
    const WireRect f {10, 20, 300, 200};
    struct Case {
        const char* what;
        GuestWindow before;
        GuestWindow after;
        std::vector<Kind> events;
    };
    // From the cases: a move together with a resize reports only resized, and going off screen
    // reports only minimized, whatever else changed. Losing focus reports nothing. Several changes
    // come in the order restored, resized, titleChanged, focused, with moved following restored.
    const std::vector<Case> cases = {
        {"nothing", window(1, f), window(1, f), {}},
        {"moved", window(1, f), window(1, {11, 20, 300, 200}), {Kind::moved}},
        {"resized", window(1, f), window(1, {10, 20, 300, 201}), {Kind::resized}},
        {"moved and resized", window(1, f), window(1, {0, 0, 30, 20}), {Kind::resized}},
        {"minimized with a new title", window(1, f), window(1, {0, 0, 5, 5}, false, "new"), {Kind::minimized}},
        {"restored and moved", window(1, f, false), window(1, {0, 20, 300, 200}), {Kind::restored, Kind::moved}},
        {"title of a minimized window", window(1, f, false), window(1, f, false, "new"), {Kind::titleChanged}},
        {"focus gained", window(1, f), window(1, f, true, "t", true), {Kind::focused}},
        {"focus lost", window(1, f, true, "t", true), window(1, f), {}},
        {"all at once", window(1, f, false), window(1, {0, 0, 1, 1}, true, "x", true),
         {Kind::restored, Kind::resized, Kind::titleChanged, Kind::focused}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowDiffer differ;
        // Announce the window on screen first, then bring it to the case's starting state.
        differ.update({window(1, f)});
        differ.update({c.before});
        const auto events = differ.update({c.after});
        EXPECT_EQ(kinds(events), c.events);
        for (const auto& event : events)
            EXPECT_EQ(event.window, c.after);
    }
}

TEST(WindowDiffer, WindowsAreAnnouncedOnScreenAndClosedOnlyWhenAnnounced)
{
    const WireRect f {0, 0, 100, 100};
    WindowDiffer differ;
    // Windows first seen off screen are not announced.
    EXPECT_TRUE(differ.update({window(1, f, false), window(2, f, false)}).empty());
    const auto shown = differ.update({window(1, f), window(2, f, false)});
    EXPECT_EQ(kinds(shown), std::vector<Kind> {Kind::created});

    const GuestWindow last = window(1, {5, 5, 100, 100}, false, "last");
    differ.update({last, window(2, f, false)});
    // Window 2 was never on screen, so its disappearance gives no closed event. Window 1's closed
    // event carries its last state, off screen and titled "last".
    const auto gone = differ.update({});
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].kind, Kind::closed);
    EXPECT_EQ(gone[0].window, last);

    // Back under the same id: a new window, announced afresh.
    EXPECT_EQ(kinds(differ.update({window(1, f)})), std::vector<Kind> {Kind::created});
}

TEST(WindowDiffer, AnotherProcessWindowUnderAKnownIdClosesTheOldOneAndIsAnnouncedAfresh)
{
    const WireRect f {0, 0, 100, 100};
    WindowDiffer differ;
    const GuestWindow old = window(1, f);
    differ.update({old});
    GuestWindow other = window(1, f);
    // A different pid under id 1 counts as a different window.
    other.pid = 11;
    const auto events = differ.update({other});
    ASSERT_EQ(kinds(events), (std::vector<Kind> {Kind::closed, Kind::created}));
    EXPECT_EQ(events[0].window, old);
    EXPECT_EQ(events[1].window, other);

    // Off screen, the newcomer waits to be announced, and its leaving closes nothing.
    differ.update({old});
    GuestWindow hidden = window(1, f, false);
    hidden.pid = 12;
    EXPECT_EQ(kinds(differ.update({hidden})), std::vector<Kind> {Kind::closed});
    EXPECT_TRUE(differ.update({}).empty());
}

class WindowTrackerTest : public testing::Test {
protected:
    std::shared_ptr<FakeWindowServer> server = std::make_shared<FakeWindowServer>();
    std::shared_ptr<LockedWindowCache> cache = std::make_shared<LockedWindowCache>();
    SheetCache sheets;
    WindowTracker::Clock::time_point now = WindowTracker::Clock::time_point {} + 1h;
    std::map<std::int32_t, WindowTracker::Clock::time_point> deadlines;
    std::vector<std::string> reactions;
    // Declared last, because members are initialised in declaration order and make() uses server,
    // sheets and cache.
    std::unique_ptr<WindowTracker> tracker = make();

    // The reactions posted by the last poll have run once a task posted after them has.
    void drain()
    {
        bool done = false;
        MainThread::post([&] { done = true; });
        ASSERT_TRUE(spinUntil([&] { return done; }));
    }
    // Draining before the members are destroyed lets any posted reaction, which captures this, run
    // while reactions still exists.
    ~WindowTrackerTest() override { drain(); }

    std::unique_ptr<WindowTracker> make()
    {
        ServerWindowList::Options options;
        options.sheetCache = &sheets;
        WindowTracker::Reactions r;
        r.resized = [this](const GuestWindow& w) { reactions.push_back("resized " + std::to_string(w.windowID)); };
        r.closed = [this](std::uint32_t id) { reactions.push_back("closed " + std::to_string(id)); };
        r.restored = [this](std::uint32_t id) { reactions.push_back("restored " + std::to_string(id)); };
        r.created = [this](const GuestWindow& w) { reactions.push_back("created " + std::to_string(w.windowID)); };
        return std::make_unique<WindowTracker>(std::make_shared<ServerWindowList>(server, options), cache, r,
                                               [this] { return deadlines; }, [this] { return now; });
    }

    WindowRecord menu(std::uint32_t id, std::int32_t pid)
    {
        WindowRecord r = record(id, pid, {0, 0, 150, 300});
        r.types = {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"};
        return r;
    }
};

TEST_F(WindowTrackerTest, AListThatCannotBeReadSkipsThePollInsteadOfClosingEverything)
{
    server->records = {record(1, 10, {0, 0, 300, 200}), record(2, 10, {400, 0, 300, 200})};
    EXPECT_EQ(tracker->poll().size(), 2u);

    server->readable = false;
    // The unreadable poll gives no events. The next good read is compared with the last good one,
    // so only window 1's move is reported.
    EXPECT_TRUE(tracker->poll().empty());
    EXPECT_TRUE(cache->entry(1).has_value()); // the cache keeps what the last good read saw

    server->readable = true;
    server->records[0].bounds = WireRect {5, 0, 300, 200};
    EXPECT_EQ(kinds(tracker->poll()), std::vector<Kind> {Kind::moved});

    // A list that was read and is empty does close every window.
    server->records.clear();
    EXPECT_EQ(kinds(tracker->poll()), (std::vector<Kind> {Kind::closed, Kind::closed}));
    EXPECT_FALSE(cache->entry(1).has_value());
}

TEST_F(WindowTrackerTest, StreamsAndTheDialogLogHearOfTheirChanges)
{
    WindowRecord second = record(2, 10, {400, 0, 300, 200});
    second.isOnScreen = false;
    server->records = {record(1, 10, {0, 0, 300, 200}), second, record(3, 10, {0, 300, 300, 200})};
    tracker->poll();
    server->records[1].isOnScreen = true;
    tracker->poll();
    // created runs within the poll: windows 1 and 3 at the first poll, and window 2 when it comes
    // on screen at the second.
    EXPECT_EQ(reactions, (std::vector<std::string> {"created 1", "created 3", "created 2"}));

    reactions.clear();
    // One poll sees window 1 resized, window 2 hidden and window 3 removed; the next poll sees
    // window 2 back.
    server->records[0].bounds = WireRect {0, 0, 310, 200};
    server->records[1].isOnScreen = false;
    server->records.pop_back();
    tracker->poll();
    server->records[1].isOnScreen = true;
    tracker->poll();
    // Restoring is told at once; resizes and closes follow as main-thread tasks after the poll.
    EXPECT_EQ(reactions, std::vector<std::string> {"restored 2"});
    drain();
    EXPECT_EQ(reactions, (std::vector<std::string> {"restored 2", "resized 1", "closed 3"}));
}

TEST_F(WindowTrackerTest, MenusOpenedByAPressOfTheHostStayHiddenUntilTheyClose)
{
    server->records = {record(1, 10, {0, 0, 300, 200})};
    tracker->poll();
    // Process 10's deadline lies ahead, so its new menu 5 is hidden.
    deadlines[10] = now + 1s;
    deadlines[20] = now; // a deadline equal to the poll time has passed
    server->records = {menu(5, 10), menu(6, 20), record(1, 10, {0, 0, 300, 200})};
    const auto opened = tracker->poll();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].window.windowID, 6u);

    // Clearing the deadlines does not reveal menu 5: once hidden, it stays hidden until it closes.
    deadlines.clear();
    server->records[0].bounds = WireRect {1, 1, 150, 300};
    EXPECT_TRUE(tracker->poll().empty()); // the hidden menu moved
    server->records.erase(server->records.begin());
    EXPECT_TRUE(tracker->poll().empty()); // and closed
    // Neither the hidden menu's move nor its closing reaches the reactions.
    EXPECT_TRUE(reactions == std::vector<std::string>({"created 1", "created 6"}));

    // The same id afterwards is a window like any other.
    server->records.push_back(menu(5, 10));
    EXPECT_EQ(kinds(tracker->poll()), std::vector<Kind> {Kind::created});
}

TEST_F(WindowTrackerTest, TheCacheHitTestSeesOnlyVisibleWindowsOfTheOneProcess)
{
    WindowRecord hidden = record(4, 10, {0, 0, 500, 500});
    hidden.isOnScreen = false;
    // Window 1 of process 20 lies in front and window 4 of process 10 is off screen, so for
    // process 10 the visible stack is window 2, then window 3.
    server->records = {record(1, 20, {0, 0, 500, 500}), hidden, record(2, 10, {100, 100, 50, 50}),
                       record(3, 10, {0, 0, 400, 400})};
    tracker->poll();
    using Point = LockedWindowCache::Point;
    auto hit = cache->topmost({120, 120}, 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->id, 2u);
    EXPECT_EQ(hit->origin, (Point {100, 100}));
    EXPECT_EQ(cache->topmost({10, 10}, 10)->id, 3u);
    // (450, 450) lies outside window 3, which ends at 400, and only the off-screen window 4 covers
    // it.
    EXPECT_FALSE(cache->topmost({450, 450}, 10));
    EXPECT_EQ(cache->entry(4)->origin, (Point {0, 0})); // off-screen windows keep their origin

    // updateFrame moves a known entry's origin at once and keeps its pid, and it adds no entry for
    // an unknown id such as 99.
    cache->updateFrame(3, {7, 8, 1, 1});
    cache->updateFrame(99, {7, 8, 1, 1});
    EXPECT_EQ(cache->entry(3)->origin, (Point {7, 8}));
    EXPECT_EQ(cache->entry(3)->pid, 10);
    EXPECT_FALSE(cache->entry(99));
    EXPECT_EQ(cache->topmost({10, 10}, 10)->origin, (Point {0, 0})); // the stack waits for the next poll
}

} // namespace
} // namespace amb::test
