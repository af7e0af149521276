/*
 * Exercises ServerWindowList over a FakeWindowServer. It covers which records become GuestWindows,
 * how stacking position, focus and layer are filled in, how a WindowQuery narrows the owners, when
 * small title-bar indicators are dropped, and how sheets are found and remembered in a SheetCache.
 * The fixture builds a fresh list on each call but hands it the same bundles map, fake clock and
 * SheetCache, so cached sheet answers carry across calls while tests move `now` and edit the
 * records in between. The last tests cover SheetCache's table limits, point lookups and an
 * unreadable list.
 */
#include "FakeWindowServer.h"

#include "AmbAgent/ServerWindowList.h"

#include <gtest/gtest.h>

namespace amb::test {
namespace {

using namespace std::chrono_literals;

const std::string popupMenu = "_NET_WM_WINDOW_TYPE_POPUP_MENU";
const std::string dock = "_NET_WM_WINDOW_TYPE_DOCK";

class WindowListTest : public testing::Test {
protected:
    std::shared_ptr<FakeWindowServer> server = std::make_shared<FakeWindowServer>();
    std::unique_ptr<SheetCache> sheets = std::make_unique<SheetCache>();
    SheetCache::Clock::time_point now {};
    // Only process 10 has a bundle identifier; windows of any other process get none.
    std::map<std::int32_t, std::string> bundles {{10, "com.example.editor"}};
    int sheetTests = 0;
    // When this is empty, the option stays unset and sheets are found through transientFor
    // instead; when it is set, each call is counted in sheetTests.
    std::function<bool(std::int32_t, WireRect, WireRect)> sheetTest;

    ServerWindowList list()
    {
        ServerWindowList::Options options;
        options.bundles = [this](const std::set<std::int32_t>&) { return bundles; };
        options.sheetCache = sheets.get();
        options.now = [this] { return now; };
        if (sheetTest)
            options.sheetTest = [this](std::int32_t pid, WireRect parent, WireRect sheet) {
                ++sheetTests;
                return sheetTest(pid, parent, sheet);
            };
        return ServerWindowList(server, options);
    }

    std::vector<std::uint32_t> ids(const WindowQuery& query = {}, bool offscreen = true)
    {
        std::vector<std::uint32_t> out;
        for (const auto& window : list().current(query, offscreen))
            out.push_back(window.windowID);
        return out;
    }
};

TEST_F(WindowListTest, OnlyWindowsThatCanBeMirroredAreListed)
{
    struct Case {
        const char* what;
        std::function<void(WindowRecord&)> change;
        bool listed;
    };
    // Both sides must be at least 2, so a width of 1 or a height of 1.9 drops the record. A
    // missing id, process or bounds, or an alpha of 0, drops it, while a missing alpha does not;
    // dock and desktop types are left out.
    const std::vector<Case> cases = {
        {"ordinary", [](WindowRecord&) {}, true},
        {"2 x 2", [](WindowRecord& r) { r.bounds = WireRect {0, 0, 2, 2}; }, true},
        {"1 point wide", [](WindowRecord& r) { r.bounds = WireRect {0, 0, 1, 50}; }, false},
        {"1 point high", [](WindowRecord& r) { r.bounds = WireRect {0, 0, 50, 1.9}; }, false},
        {"transparent", [](WindowRecord& r) { r.alpha = 0.0; }, false},
        {"no alpha", [](WindowRecord& r) { r.alpha.reset(); }, true},
        {"no id", [](WindowRecord& r) { r.id.reset(); }, false},
        {"no process", [](WindowRecord& r) { r.pid.reset(); }, false},
        {"no bounds", [](WindowRecord& r) { r.bounds.reset(); }, false},
        {"menu layer", [](WindowRecord& r) { r.types = {popupMenu}; }, true},
        {"dock", [](WindowRecord& r) { r.types = {dock}; }, false},
        {"desktop", [](WindowRecord& r) { r.types = {"_NET_WM_WINDOW_TYPE_DESKTOP"}; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowRecord r = record(1, 10, {0, 0, 300, 200});
        c.change(r);
        server->records = {r};
        EXPECT_EQ(ids().size(), c.listed ? 1u : 0u);
    }
}

TEST_F(WindowListTest, RecordsBecomeGuestWindowsInStackingOrderWithOneFocusedWindow)
{
    WindowRecord hidden = record(3, 10, {5, 6, 300, 200});
    hidden.isOnScreen = false;
    hidden.title.reset();
    WindowRecord menu = record(2, 10, {0, 0, 100, 300});
    menu.types = {popupMenu};
    // zIndex is the record's position in this list, counting from 0, so the hidden window at
    // position 2 gets zIndex 2.
    server->records = {record(1, 20, {0, 0, 400, 300}), menu, hidden, record(4, 10, {500, 0, 400, 300})};
    server->frontmost = 10;

    const auto windows = list().current({}, true);
    ASSERT_EQ(windows.size(), 4u);
    EXPECT_EQ(windows[0].bundleID, std::nullopt);
    EXPECT_FALSE(windows[0].isFocused); // not the frontmost app
    EXPECT_EQ(windows[1].layer, 101);
    EXPECT_FALSE(windows[1].isFocused); // not layer 0

    GuestWindow expected;
    expected.windowID = 3;
    expected.pid = 10;
    expected.bundleID = "com.example.editor";
    // A missing title becomes an empty string.
    expected.title = "";
    expected.frame = {5, 6, 300, 200};
    expected.zIndex = 2;
    expected.isOnScreen = false;
    expected.isMinimized = true;
    // An off-screen window is reported as minimized. It is also the focused one: window 1 belongs
    // to process 20 and the menu is on layer 101, so window 3 is the first layer-0 window of
    // frontmost process 10, and window 4 behind it is not focused.
    expected.isFocused = true;
    EXPECT_EQ(windows[2], expected);
    EXPECT_FALSE(windows[3].isFocused);
    EXPECT_EQ(windows[3].zIndex, 3);

    server->frontmost.reset();
    for (const auto& window : list().current({}, true))
        EXPECT_FALSE(window.isFocused);
}

TEST_F(WindowListTest, OffScreenWindowsOnlyWhenAskedForAndQueriesNarrowTheOwners)
{
    WindowRecord hidden = record(2, 10, {0, 0, 300, 200});
    hidden.isOnScreen = false;
    server->records = {record(1, 10, {0, 0, 300, 200}), hidden, record(3, 30, {0, 0, 300, 200})};

    EXPECT_EQ(ids({}, false), (std::vector<std::uint32_t> {1, 3}));
    EXPECT_EQ(ids({}, true), (std::vector<std::uint32_t> {1, 2, 3}));
    // A query field that is set must match, and an unset field matches every window.
    EXPECT_EQ(ids({30, std::nullopt}), (std::vector<std::uint32_t> {3}));
    EXPECT_EQ(ids({std::nullopt, "com.example.editor"}), (std::vector<std::uint32_t> {1, 2}));
    // Process 30 has no bundle identifier, so no bundle query ever lists it.
    EXPECT_EQ(ids({30, "com.example.editor"}), std::vector<std::uint32_t> {});
    // An empty bundle string matches nothing, not even the windows whose process has no bundle
    // identifier.
    EXPECT_EQ(ids({std::nullopt, ""}), std::vector<std::uint32_t> {});
}

TEST_F(WindowListTest, TitleBarIndicatorsOfALargerWindowAreDropped)
{
    struct Case {
        const char* what;
        WireRect big;
        WireRect small;
        std::int32_t smallPID;
        bool dropped;
    };
    // Traced from the cases: the large window must be wider than 200 and higher than 100. The
    // indicator must be at most 100 wide and 32 high, with its top no more than 8 below the large
    // window's top and its left edge not left of the large one's. Both must belong to the same
    // process.
    const std::vector<Case> cases = {
        {"in the top strip", {0, 0, 201, 101}, {50, 8, 100, 32}, 10, true},
        {"big window not wider than 200", {0, 0, 200, 300}, {50, 8, 100, 32}, 10, false},
        {"big window not higher than 100", {0, 0, 400, 100}, {50, 8, 100, 32}, 10, false},
        {"101 wide", {0, 0, 400, 300}, {50, 0, 101, 32}, 10, false},
        {"33 high", {0, 0, 400, 300}, {50, 0, 100, 33}, 10, false},
        {"below the strip", {0, 0, 400, 300}, {50, 9, 100, 32}, 10, false},
        {"other process", {0, 0, 400, 300}, {50, 0, 100, 32}, 30, false},
        {"sticking out left", {10, 0, 400, 300}, {9, 0, 100, 32}, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->records = {record(1, 10, c.big), record(2, c.smallPID, c.small)};
        EXPECT_EQ(ids().size(), c.dropped ? 1u : 2u);
    }
}

TEST_F(WindowListTest, ADroppedIndicatorLeavesAGapInTheOrderAndTakesItsFocusAlong)
{
    server->frontmost = 10;
    server->records = {record(2, 10, {50, 8, 100, 32}), record(1, 10, {0, 0, 400, 300})};
    const auto windows = list().current({}, true);
    ASSERT_EQ(windows.size(), 1u);
    // The dropped indicator held position 0, so the remaining window keeps zIndex 1. The indicator
    // was also the first layer-0 window of frontmost process 10, so focus is not passed on to
    // window 1.
    EXPECT_EQ(windows[0].zIndex, 1);
    EXPECT_FALSE(windows[0].isFocused);
}

TEST_F(WindowListTest, SheetCandidatesMustLieInsideALargerVisibleWindowOfTheSameApp)
{
    struct Case {
        const char* what;
        WireRect parent;
        bool parentOnScreen;
        std::int32_t parentPID;
        WireRect sheet;
        bool asked;
    };
    // Against the parent {100, 100, 400, 300}, the sheet {99, 99, 402, 150} sticks out 1 point
    // left, top and right (99 + 402 = 501 against 500) and is still asked, while 1.5 points beyond
    // is not. An equal area, an off-screen parent and a parent of another process are never asked.
    const std::vector<Case> cases = {
        {"inside", {100, 100, 400, 300}, true, 10, {150, 100, 300, 150}, true},
        {"one point beyond", {100, 100, 400, 300}, true, 10, {99, 99, 402, 150}, true},
        {"one and a half points beyond", {100, 100, 400, 300}, true, 10, {98.5, 100, 300, 150}, false},
        {"same area", {100, 100, 400, 300}, true, 10, {100, 100, 400, 300}, false},
        {"parent minimized", {100, 100, 400, 300}, false, 10, {150, 100, 300, 150}, false},
        {"other process", {100, 100, 400, 300}, true, 30, {150, 100, 300, 150}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh cache for each case, so an answer stored for window 2 in one case cannot take
        // the place of the test in the next.
        sheets = std::make_unique<SheetCache>();
        sheetTests = 0;
        std::vector<std::tuple<std::int32_t, WireRect, WireRect>> asked;
        sheetTest = [&](std::int32_t pid, WireRect parent, WireRect sheet) {
            asked.emplace_back(pid, parent, sheet);
            return true;
        };
        WindowRecord parent = record(1, c.parentPID, c.parent);
        parent.isOnScreen = c.parentOnScreen;
        server->records = {record(2, 10, c.sheet), parent};
        const auto windows = list().current({}, true);
        ASSERT_EQ(windows.size(), 2u);
        if (c.asked) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0], std::make_tuple(10, c.parent, c.sheet));
            EXPECT_EQ(windows[0].attachedTo, 1u);
        } else {
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ(windows[0].attachedTo, std::nullopt);
        }
    }
}

TEST_F(WindowListTest, WithoutAnAccessibilityTestASheetIsAWindowTransientForItsParent)
{
    WindowRecord dialog = record(2, 10, {150, 100, 300, 150});
    WindowRecord stranger = record(3, 10, {150, 300, 300, 50});
    dialog.transientFor = 1;
    stranger.transientFor = 99;
    WindowRecord menu = record(4, 10, {150, 100, 50, 50});
    menu.types = {popupMenu};
    menu.transientFor = 1;
    // Window 3 points at id 99, which is not in the list, so it stays unattached.
    server->records = {dialog, stranger, menu, record(1, 10, {100, 100, 400, 300})};
    const auto windows = list().current({}, true);
    ASSERT_EQ(windows.size(), 4u);
    EXPECT_EQ(windows[0].attachedTo, 1u);
    EXPECT_EQ(windows[1].attachedTo, std::nullopt);
    EXPECT_EQ(windows[2].attachedTo, std::nullopt); // only layer-0 windows are sheets
}

TEST_F(WindowListTest, SheetAnswersAreRememberedAndNegativeOnesRetriedSparingly)
{
    bool answer = false;
    sheetTest = [&](std::int32_t, WireRect, WireRect) { return answer; };
    server->records = {record(2, 10, {150, 100, 300, 150}), record(1, 10, {100, 100, 400, 300})};
    auto attached = [&] { return list().current({}, true).at(0).attachedTo; };

    EXPECT_EQ(attached(), std::nullopt);
    EXPECT_EQ(sheetTests, 1);
    // A negative answer is reused for just under a second, so at 999 ms no new test runs.
    now += 999ms;
    EXPECT_EQ(attached(), std::nullopt);
    EXPECT_EQ(sheetTests, 1);
    // Each further second brings one retry, up to six tests in all.
    for (int i = 2; i <= 6; ++i) {
        now += 1s;
        attached();
        EXPECT_EQ(sheetTests, i);
    }
    answer = true;
    now += 10s;
    EXPECT_EQ(attached(), std::nullopt); // six negative answers: never asked again
    EXPECT_EQ(sheetTests, 6);

    // A different id is a different cache entry, so it is tested afresh and this time attached.
    server->records[0].id = 3;
    EXPECT_EQ(attached(), 1u);
    answer = false;
    EXPECT_EQ(attached(), 1u); // a sheet stays one without a new test
    EXPECT_EQ(sheetTests, 7);
}

// The window server hands a closed window's id to a new window, maybe of another app: what was known of the old
// one does not stick to the new one.
TEST_F(WindowListTest, AnIdReusedByAnotherAppsWindowIsAskedAfresh)
{
    bool answer = true;
    sheetTest = [&](std::int32_t, WireRect, WireRect) { return answer; };
    server->records = {record(2, 10, {150, 100, 300, 150}), record(1, 10, {100, 100, 400, 300})};
    auto attached = [&] { return list().current({}, true).at(0).attachedTo; };
    EXPECT_EQ(attached(), 1u);
    EXPECT_EQ(sheetTests, 1);

    // Id 2 now names a window of another app that lies over that app's own larger window.
    answer = false;
    // Same id 2, but now of process 20, so the stored yes for process 10 is not reused and the new
    // test runs.
    server->records = {record(2, 20, {150, 100, 300, 150}), record(5, 20, {100, 100, 400, 300})};
    EXPECT_EQ(attached(), std::nullopt);
    EXPECT_EQ(sheetTests, 2);

    SheetCache cache;
    const SheetCache::Clock::time_point t {};
    // Process 10 uses up its negative retries for window 7, spaced 2 seconds apart. Process 20
    // under the same id is still asked, and its yes does not lift process 10's negatives: an hour
    // later process 10 gets a no without being asked.
    for (int i = 0; i < SheetCache::negativeLimit; ++i)
        cache.isSheet(7, 10, t + std::chrono::seconds(i * 2), [] { return false; });
    EXPECT_TRUE(cache.isSheet(7, 20, t, [] { return true; }));
    EXPECT_FALSE(cache.isSheet(7, 10, t + std::chrono::hours(1), [] { return true; }));
}

TEST(SheetCache, EachTableIsEmptiedWhenItHasGrownBeyondItsLimit)
{
    SheetCache cache;
    const SheetCache::Clock::time_point t {};
    int checks = 0;
    auto yes = [&] { ++checks; return true; };
    auto no = [&] { ++checks; return false; };
    // Inserts tableLimit + 1 positive answers, for ids 0 to tableLimit. The positive set has now
    // outgrown its limit, but it is not emptied until the next new id arrives.
    for (std::uint32_t id = 0; id <= SheetCache::tableLimit; ++id)
        cache.isSheet(id, 1, t, yes);
    checks = 0;
    EXPECT_TRUE(cache.isSheet(0, 1, t, no));
    EXPECT_EQ(checks, 0);
    cache.isSheet(90000, 1, t, yes); // the 4098th record empties the set first
    EXPECT_FALSE(cache.isSheet(0, 1, t, no));
    // Two checks: the new id 90000, and window 0, which is asked afresh because its positive
    // answer was emptied along with the set.
    EXPECT_EQ(checks, 2);
    EXPECT_TRUE(cache.isSheet(90000, 1, t, no));

    // With the negative entry of window 0 these make 4097.
    for (std::uint32_t id = 100000; id < 100000 + SheetCache::tableLimit; ++id)
        cache.isSheet(id, 1, t, no);
    checks = 0;
    EXPECT_FALSE(cache.isSheet(100000, 1, t, yes)); // within its second: not asked
    EXPECT_EQ(checks, 0);
    cache.isSheet(200000, 1, t, no);
    EXPECT_TRUE(cache.isSheet(100000, 1, t, yes)); // the negatives were emptied: asked afresh
    // Two checks: the negative for 200000 and the fresh yes for 100000.
    EXPECT_EQ(checks, 2);
}

TEST_F(WindowListTest, PointQuestionsSeeOffScreenWindowsButTheHitTestOnlyVisibleOnes)
{
    WindowRecord hidden = record(1, 10, {0, 0, 300, 200});
    hidden.isOnScreen = false;
    WindowRecord clear = record(2, 10, {0, 0, 300, 200});
    clear.alpha = 0.0;
    WindowRecord panel = record(3, 30, {250, 150, 1, 1});
    WindowRecord desk = record(5, 40, {0, 0, 2000, 2000});
    desk.types = {"_NET_WM_WINDOW_TYPE_DESKTOP"};
    server->records = {hidden, clear, panel, record(4, 10, {0, 0, 300, 200}), desk};
    auto windows = list();

    // frame and owner still find the off-screen window 1, and answer nothing for an unknown id.
    EXPECT_EQ(windows.frame(1), (WireRect {0, 0, 300, 200}));
    EXPECT_EQ(windows.owner(1), 10);
    EXPECT_EQ(windows.frame(77), std::nullopt);
    EXPECT_EQ(windows.owner(77), std::nullopt);

    // Windows 1 (off screen) and 2 (alpha 0) are skipped, so the 1-by-1 panel wins at its own
    // origin; its left and top edges count as inside.
    EXPECT_EQ(windows.topmostWindow(250, 150), 3u); // no size rule
    EXPECT_EQ(windows.topmostWindow(10, 10), 4u);
    EXPECT_EQ(windows.topmostWindow(300, 10), std::nullopt); // the right edge is outside
    EXPECT_EQ(windows.topmostWindow(1000, 1000), std::nullopt); // only the desktop
}

TEST_F(WindowListTest, AnUnreadableListIsNothingForReadAndEmptyForCurrent)
{
    server->records = {record(1, 10, {0, 0, 300, 200})};
    server->readable = false;
    // read tells an unreadable list (nullopt) apart from a readable empty one (an empty vector),
    // while current gives an empty list for both.
    EXPECT_EQ(list().read({}, true), std::nullopt);
    EXPECT_TRUE(list().current({}, false).empty());
    server->readable = true;
    server->records.clear();
    EXPECT_EQ(list().read({}, true), std::vector<GuestWindow> {});
}

} // namespace
} // namespace amb::test
