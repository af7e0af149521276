/*
 * Tests GuestInputPath, which turns input addressed to a window by id and window-local point into
 * events posted into the guest. The events go over a fake window server holding a window, a sheet
 * in front of it and another app's window. RecordingPoster, RecordingAX and the injected sleep all
 * append to one timeline, so each case compares the exact order of activations, focus actions,
 * sleeps and posts. path() builds a fresh injector in pid or hid mode around the shared window
 * list and echo counter, and fills the path's cache from that list first. The poster's text shows
 * the screen point and the local point in the window actually posted to.
 */
#include "FakeWindowServer.h"

#include "AmbAgent/GuestInputPath.h"
#include "AmbCore/Wire/KeyCodes.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace amb::test {
namespace {

using namespace std::chrono_literals;
using Kind = InputEvent::Kind;
using Button = InputEvent::Button;
using Timeline = std::vector<std::string>;

// Names each event type for the timeline text; "?" appears only for a value outside the switch.
const char* typeName(SyntheticEvent::Type type)
{
    using T = SyntheticEvent::Type;
    switch (type) {
    case T::mouseMoved: return "mouseMoved";
    case T::mouseDown: return "mouseDown";
    case T::mouseUp: return "mouseUp";
    case T::mouseDragged: return "mouseDragged";
    case T::scrollWheel: return "scrollWheel";
    case T::keyDown: return "keyDown";
    case T::keyUp: return "keyUp";
    case T::flagsChanged: return "flagsChanged";
    }
    return "?";
}

// Mouse events show their screen point and, after "in", their point in the window they are posted to.
struct RecordingPoster : EventPoster {
    Timeline* timeline;
    bool accepts = true;
    explicit RecordingPoster(Timeline* t) : timeline(t) {}
    // Records type, target window, pid, points and route, and answers accepts, which the echo test
    // turns off to make posting fail.
    bool post(const SyntheticEvent& event, Route route, std::int32_t pid, std::uint32_t target) override
    {
        // Only mouse events get the " in x,y" part; key events show their screen point alone.
        const std::string local = event.isMouse() ? fmt::format(" in {},{}", event.windowX, event.windowY) : "";
        timeline->push_back(fmt::format("post {} to {} of {} at {},{}{}{}", typeName(event.type), target, pid, event.x,
                                        event.y, local, route == Route::hid ? " hid" : ""));
        return accepts;
    }
};

struct RecordingAX : AX {
    Timeline* timeline;
    explicit RecordingAX(Timeline* t) : timeline(t) {}
    bool isTrusted() override { return true; }
    // Logs the action kind's raw text, so the "focus 1 of 10" lines in the expected timelines come
    // from here; it answers false in every case.
    bool perform(WindowAction action, std::int32_t pid) override
    {
        timeline->push_back(fmt::format("{} {} of {}{}", WindowAction::rawValue(action.kind), action.windowID, pid,
                                        action.frame ? " with frame" : ""));
        return false;
    }
    QCoro::Task<void> activateAndSettle(std::int32_t, std::chrono::milliseconds) override { co_return; }
    // Logs pid and settle time and reports failure, which the cases show does not stop the post
    // that follows.
    bool activate(std::int32_t pid, std::chrono::milliseconds settle) override
    {
        timeline->push_back(fmt::format("activate {} {}ms", pid, settle.count()));
        return false;
    }
    bool isFrontmost(std::int32_t) override { return false; }
};

// Builds an event at window-local (x, y) in window 1 unless told otherwise, with sequence 77, the
// value the echo counter is checked against.
InputEvent event(Kind kind, Button button, float x, float y, std::uint32_t flags = 0, std::uint32_t window = 1)
{
    InputEvent e;
    e.kind = kind;
    e.button = button;
    e.x = x;
    e.y = y;
    e.modifierFlags = flags;
    e.windowID = window;
    e.sequence = 77;
    return e;
}

class InputPathTest : public testing::Test {
protected:
    Timeline timeline;
    std::shared_ptr<FakeWindowServer> server = std::make_shared<FakeWindowServer>();
    // Built in the constructor after the records, with the sheet cache in its options.
    std::shared_ptr<ServerWindowList> windows;
    std::shared_ptr<EchoCounter> echo = std::make_shared<EchoCounter>();
    // Points into the injector owned by the latest path(), so it is valid only while that path
    // lives.
    RecordingPoster* poster = nullptr;
    SheetCache sheets;

    InputPathTest()
    {
        // A sheet (2) in front of its window (1), and another app's window (3) off to the right.
        server->records = {record(2, 10, {150, 100, 300, 150}), record(1, 10, {100, 100, 400, 300}),
                           record(3, 20, {600, 0, 300, 300})};
        ServerWindowList::Options options;
        options.sheetCache = &sheets;
        windows = std::make_shared<ServerWindowList>(server, options);
    }

    std::unique_ptr<GuestInputPath> path(InputInjector::Mode mode)
    {
        auto recording = std::make_unique<RecordingPoster>(&timeline);
        poster = recording.get();
        auto input = std::make_unique<GuestInputPath>(
            std::make_shared<InputInjector>(mode, std::move(recording)), echo, windows,
            std::make_shared<RecordingAX>(&timeline),
            [this](std::chrono::milliseconds d) { timeline.push_back(fmt::format("sleep {}ms", d.count())); });
        // Fills the cache from the list, offscreen windows included, so the addressed windows
        // resolve from the start.
        input->cache()->replace(windows->current({}, true));
        return input;
    }
};

constexpr std::uint32_t command = keys::ModifierFlag::command;
constexpr std::uint32_t control = keys::ModifierFlag::control;

TEST_F(InputPathTest, KeysAndClicksActivateRaiseOrReaddressAsTheModeAsks)
{
    const auto pid = InputInjector::Mode::pid;
    const auto hid = InputInjector::Mode::hid;
    // (110,110) lies on window 1 only; (200,150) on the sheet in front of it.
    struct Case {
        const char* what;
        InputInjector::Mode mode;
        InputEvent event;
        Timeline expected;
    };
    // (100,50) in window 1 is screen (200,150), inside the sheet and 50,50 from its corner. Pid
    // mode re-addresses it to window 2, while hid mode keeps window 1 and first focuses it and
    // sleeps 50ms. (10,10) becomes (110,110), left of the sheet; (-90,-90) becomes (10,10), on no
    // window, and is posted without focus. Command or control key-downs in pid mode, hid
    // key-downs, and right or other-button clicks activate pid 10 for 150ms first; key-ups and
    // modifier changes here do not.
    const std::vector<Case> cases = {
        {"plain key, pid", pid, event(Kind::keyDown, Button::left, 0, 0), {"post keyDown to 1 of 10 at 0,0"}},
        {"command key, pid", pid, event(Kind::keyDown, Button::left, 0, 0, command),
         {"activate 10 150ms", "post keyDown to 1 of 10 at 0,0"}},
        {"control key, pid", pid, event(Kind::keyDown, Button::left, 0, 0, control),
         {"activate 10 150ms", "post keyDown to 1 of 10 at 0,0"}},
        {"key up with command, pid", pid, event(Kind::keyUp, Button::left, 0, 0, command), {"post keyUp to 1 of 10 at 0,0"}},
        {"modifier change, hid", hid, event(Kind::flagsChanged, Button::left, 0, 0, command),
         {"post flagsChanged to 1 of 10 at 0,0 hid"}},
        {"plain key, hid", hid, event(Kind::keyDown, Button::left, 0, 0),
         {"activate 10 150ms", "post keyDown to 1 of 10 at 0,0 hid"}},
        {"click on the sheet, pid", pid, event(Kind::mouseDown, Button::left, 100, 50),
         {"post mouseDown to 2 of 10 at 200,150 in 50,50"}},
        {"click beside the sheet, pid", pid, event(Kind::mouseDown, Button::left, 10, 10),
         {"post mouseDown to 1 of 10 at 110,110 in 10,10"}},
        {"right click on the sheet, pid", pid, event(Kind::mouseDown, Button::right, 100, 50),
         {"activate 10 150ms", "post mouseDown to 2 of 10 at 200,150 in 50,50"}},
        {"drag over the sheet, pid", pid, event(Kind::mouseDrag, Button::left, 100, 50),
         {"post mouseDragged to 2 of 10 at 200,150 in 50,50"}},
        {"scroll over the sheet, pid", pid, event(Kind::scroll, Button::left, 100, 50),
         {"post scrollWheel to 2 of 10 at 200,150 in 50,50"}},
        {"click on the covered window, hid", hid, event(Kind::mouseDown, Button::left, 100, 50),
         {"focus 1 of 10", "sleep 50ms", "post mouseDown to 1 of 10 at 200,150 in 100,50 hid"}},
        {"click where the window is in front, hid", hid, event(Kind::mouseDown, Button::left, 10, 10),
         {"post mouseDown to 1 of 10 at 110,110 in 10,10 hid"}},
        {"click where no window is, hid", hid, event(Kind::mouseDown, Button::left, -90, -90),
         {"post mouseDown to 1 of 10 at 10,10 in -90,-90 hid"}},
        {"other-button click on the covered window, hid", hid, event(Kind::mouseDown, Button::other, 100, 50),
         {"activate 10 150ms", "focus 1 of 10", "sleep 50ms", "post mouseDown to 1 of 10 at 200,150 in 100,50 hid"}},
        {"move over the sheet, hid", hid, event(Kind::mouseMove, Button::left, 100, 50),
         {"post mouseMoved to 1 of 10 at 200,150 in 100,50 hid"}},
        {"up over the sheet, hid", hid, event(Kind::mouseUp, Button::left, 100, 50),
         {"post mouseUp to 1 of 10 at 200,150 in 100,50 hid"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        timeline.clear();
        // The path is a temporary, so each case gets a fresh injector and cache.
        path(c.mode)->inject(c.event);
        EXPECT_EQ(timeline, c.expected);
    }
}

TEST_F(InputPathTest, WindowsMissingFromTheCacheAreAskedOfTheWindowServer)
{
    auto input = path(InputInjector::Mode::pid);
    // Window 4 of pid 30 is added after path() filled the cache, and is offscreen, so only the
    // server can answer for it.
    WindowRecord late = record(4, 30, {700, 500, 100, 100});
    late.isOnScreen = false;
    server->records.push_back(late);

    input->inject(event(Kind::mouseDown, Button::left, 5, 5, 0, 4));
    // (5,5) in window 4, whose origin is (700,500), posts at (705,505).
    EXPECT_EQ(timeline, Timeline {"post mouseDown to 4 of 30 at 705,505 in 5,5"});
    EXPECT_FALSE(input->cache()->entry(4)); // only the poll fills the cache
    // The posted event's sequence 77 reaches the echo.
    EXPECT_EQ(echo->value(), 77u);

    timeline.clear();
    InputEvent gone = event(Kind::mouseDown, Button::right, 5, 5, 0, 99);
    gone.sequence = 78;
    input->inject(gone);
    // Window 99 is known nowhere, so nothing is posted and the echo keeps 77 instead of 78.
    EXPECT_TRUE(timeline.empty());
    EXPECT_EQ(echo->value(), 77u);
}

TEST_F(InputPathTest, TheEchoFollowsTheLastEventActuallyPosted)
{
    auto input = path(InputInjector::Mode::hid);
    auto e = event(Kind::mouseMove, Button::left, 1, 1);
    e.sequence = 5;
    input->inject(e);
    // (1,1) in window 1 is screen (101,101), where window 1 is in front, so the event posts
    // without a focus.
    EXPECT_EQ(echo->value(), 5u);

    poster->accepts = false;
    e.sequence = 6;
    input->inject(e);
    // The poster refused, so sequence 6 is not echoed.
    EXPECT_EQ(echo->value(), 5u);

    poster->accepts = true;
    e.sequence = 7;
    e.x = 40000; // beyond what the display can address: no event is made
    input->inject(e);
    // Sequence 7 made no event, so the echo still reads 5.
    EXPECT_EQ(echo->value(), 5u);

    e.x = 1;
    input->inject(e);
    // Posted this time, so 7 reaches the echo.
    EXPECT_EQ(echo->value(), 7u);
}

} // namespace
} // namespace amb::test
