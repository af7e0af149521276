#include "FakeWindowServer.h"

#include "AmbAgent/WindowManagerAX.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace amb::test {
namespace {

using namespace std::chrono_literals;
using Kind = WindowAction::Kind;

// Records every request; `accept` false makes each one fail.
struct FakeCommands : WindowCommands {
    std::vector<std::string> sent;
    bool accept = true;

    bool note(std::string what)
    {
        sent.push_back(std::move(what));
        return accept;
    }
    bool move(std::uint32_t w, double x, double y) override
    {
        return note("move " + std::to_string(w) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    bool resize(std::uint32_t w, double width, double height) override
    {
        return note("resize " + std::to_string(w) + " " + std::to_string(int(width)) + "x" +
                    std::to_string(int(height)));
    }
    bool setFrame(std::uint32_t w, WireRect) override { return note("setFrame " + std::to_string(w)); }
    bool focus(std::uint32_t w) override { return note("focus " + std::to_string(w)); }
    bool raiseAbove(std::uint32_t w, std::uint32_t sibling) override
    {
        return note("raise " + std::to_string(w) + " above " + std::to_string(sibling));
    }
    bool minimize(std::uint32_t w) override { return note("minimize " + std::to_string(w)); }
    bool restore(std::uint32_t w) override { return note("restore " + std::to_string(w)); }
    bool close(std::uint32_t w) override { return note("close " + std::to_string(w)); }
};

class WindowManagerAXTest : public testing::Test {
protected:
    std::shared_ptr<FakeWindowServer> server = std::make_shared<FakeWindowServer>();
    std::shared_ptr<FakeCommands> commands = std::make_shared<FakeCommands>();
    WindowManagerAX::Clock::time_point now {};
    int sleeps = 0;

    WindowManagerAX ax()
    {
        WindowManagerAX::Options options;
        options.now = [this] { return now; };
        options.sleep = [this](std::chrono::milliseconds d) {
            ++sleeps;
            now += d;
        };
        return WindowManagerAX(server, commands, options);
    }

    void SetUp() override
    {
        // Window 1 of process 10, with a menu of that process in front of it; window 2 of process 20.
        WindowRecord menu = record(3, 10, {0, 0, 50, 50});
        menu.types = {"_NET_WM_WINDOW_TYPE_POPUP_MENU"};
        server->records = {menu, record(1, 10, {0, 0, 400, 300}), record(2, 20, {10, 10, 400, 300})};
    }
};

TEST_F(WindowManagerAXTest, ActionsGoToTheNamedWindowOfTheProcess)
{
    const WireRect frame {5, 6, 70, 80};
    struct Case {
        WindowAction action;
        std::int32_t pid;
        bool expected;
        std::vector<std::string> sent;
    } cases[] = {
        {{1, Kind::move, frame}, 10, true, {"move 1 5,6"}},
        {{1, Kind::resize, frame}, 10, true, {"resize 1 70x80"}},
        {{1, Kind::setFrame, frame}, 10, true, {"setFrame 1"}},
        {{1, Kind::move, std::nullopt}, 10, false, {}},
        {{1, Kind::resize, std::nullopt}, 10, false, {}},
        {{1, Kind::setFrame, std::nullopt}, 10, false, {}},
        {{1, Kind::close, std::nullopt}, 10, true, {"close 1"}},
        {{1, Kind::minimize, std::nullopt}, 10, true, {"minimize 1"}},
        {{1, Kind::restore, std::nullopt}, 10, true, {"restore 1"}},
        // Focus brings the app forward through its front-most ordinary window first. Window 1 is in front of its
        // layer already: only its menu stands before it, and stays there.
        {{1, Kind::focus, std::nullopt}, 10, true, {"focus 1", "focus 1"}},
        {{2, Kind::focus, std::nullopt}, 20, true, {"focus 2", "raise 2 above 1"}},
        // Another process's window, and a window that is gone.
        {{2, Kind::close, std::nullopt}, 10, false, {}},
        {{9, Kind::close, std::nullopt}, 10, false, {}},
    };
    server->frontmost = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(WindowAction::rawValue(c.action.kind)) + " " + std::to_string(c.action.windowID));
        commands->sent.clear();
        EXPECT_EQ(ax().perform(c.action, c.pid), c.expected);
        EXPECT_EQ(commands->sent, c.sent);
    }
    commands->accept = false;
    EXPECT_FALSE(ax().perform({1, Kind::minimize, std::nullopt}, 10));
    EXPECT_FALSE(ax().perform({2, Kind::focus, std::nullopt}, 20));
}

TEST_F(WindowManagerAXTest, ActivationAsksOnceAndWaitsAtMostTheSettleTime)
{
    server->frontmost = 20;
    auto subject = ax();
    EXPECT_TRUE(subject.activate(20, 150ms));
    EXPECT_TRUE(commands->sent.empty());

    // Never comes forward: waits the settle time in 20 ms steps, still reporting that it asked.
    EXPECT_TRUE(subject.activate(10, 150ms));
    EXPECT_EQ(commands->sent, std::vector<std::string> {"focus 1"});
    EXPECT_EQ(sleeps, 8);

    // Without settle time, it returns at once; an app without an on-screen ordinary window cannot be asked.
    sleeps = 0;
    EXPECT_FALSE(subject.activate(30, 0ms));
    server->records[1].isOnScreen = false;
    EXPECT_FALSE(subject.activate(10, 0ms));
    EXPECT_EQ(sleeps, 0);
    EXPECT_TRUE(subject.isFrontmost(20));
    EXPECT_FALSE(subject.isFrontmost(10));
}

// An app comes forward in front of the windows of its layer and the ones below, never in front of a menu or panel,
// and an app in front already keeps its stacking: only the keyboard moves.
TEST_F(WindowManagerAXTest, AnAppComesForwardBelowMenusAndPanels)
{
    WindowRecord panel = record(4, 20, {0, 0, 80, 80});
    panel.states = {"_NET_WM_STATE_ABOVE"};
    WindowRecord menu = record(3, 10, {0, 0, 50, 50});
    menu.types = {"_NET_WM_WINDOW_TYPE_POPUP_MENU"};
    WindowRecord dialog = record(5, 10, {0, 0, 200, 100});
    dialog.types = {"_NET_WM_WINDOW_TYPE_DIALOG"};
    const auto window = [](std::uint32_t id, std::int32_t pid) { return record(id, pid, {0, 0, 400, 300}); };
    struct Case {
        const char* what;
        std::vector<WindowRecord> stack; // front to back
        std::vector<std::string> sent;
    } cases[] = {
        {"in front already, below its own menu", {menu, window(1, 10), window(2, 20)}, {"focus 1"}},
        {"behind another app, its menu in front of both", {menu, window(2, 20), window(1, 10)},
         {"raise 1 above 2", "focus 1"}},
        {"behind another app's panel and window", {panel, window(2, 20), window(1, 10)},
         {"raise 1 above 2", "focus 1"}},
        {"its dialog in front of the other app", {dialog, window(2, 20), window(1, 10)}, {"focus 5"}},
        {"only a menu on screen", {menu, window(2, 20)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->records = c.stack;
        commands->sent.clear();
        EXPECT_EQ(ax().activate(10, 0ms), !c.sent.empty());
        EXPECT_EQ(commands->sent, c.sent);
    }
}

} // namespace
} // namespace amb::test
