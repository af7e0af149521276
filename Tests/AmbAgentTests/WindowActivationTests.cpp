/*
 * Checks that WindowActivation::run keeps calling activate until the app accepts, stops as soon as
 * the running check fails, and gives up when its time is up. StartingAppAX counts the calls and
 * refuses the first `refusals` of them. The activate coroutine sets a shared Done flag, which each
 * test spins on.
 */
#include "Support/Agent/AgentTestSupport.h"

#include "AmbAgent/Apps/WindowActivation.h"

#include <gtest/gtest.h>

#include <atomic>

namespace amb {
namespace {

using namespace std::chrono_literals;

// Refuses the first `refusals` activations, as an app does before its first window shows.
struct StartingAppAX : AX {
    int refusals = 0;
    std::atomic<int> calls = 0;

    bool isTrusted() override { return true; }
    bool perform(WindowAction, std::int32_t) override { return true; }
    QCoro::Task<void> activateAndSettle(std::int32_t, std::chrono::milliseconds) override { co_return; }
    // With refusals 3, calls 1 to 3 return false and the fourth returns true, which is why that
    // case expects 4 calls.
    bool activate(std::int32_t, std::chrono::milliseconds) override { return ++calls > refusals; }
    bool isFrontmost(std::int32_t) override { return true; }
};

struct Done {
    bool value = false;
};

QCoro::Task<void> activate(WindowActivation activation, std::shared_ptr<AX> ax, std::function<bool()> running,
                           std::shared_ptr<Done> done)
{
    co_await activation.run(std::move(ax), 42, std::move(running));
    done->value = true;
}

TEST(WindowActivation, AsksAgainUntilTheAppTakesItAndStopsWithTheApp)
{
    const WindowActivation quick {1ms, 0ms, 60s};
    struct Case {
        const char* name;
        int refusals;
        int runningChecks; // how many checks find the app still running
        int expectedCalls;
    };
    const Case cases[] {
        {"takes it at once", 0, 100, 1},
        {"takes it once its window shows", 3, 100, 4},
        {"ends before showing a window", 1000, 5, 5},
        {"already gone", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto ax = std::make_shared<StartingAppAX>();
        ax->refusals = c.refusals;
        auto checks = std::make_shared<int>(0);
        auto done = std::make_shared<Done>();
        // The running check holds only for the first runningChecks calls. With refusals 1000 and 5
        // passing checks, the expected 5 calls show one activate per passing check; with 0 passing
        // checks there are 0 calls.
        auto task = activate(quick, ax, [checks, c] { return (*checks)++ < c.runningChecks; }, done);
        ASSERT_TRUE(test::spinUntil([&] { return done->value; })) << c.name;
        EXPECT_EQ(ax->calls, c.expectedCalls) << c.name;
    }
}

TEST(WindowActivation, GivesUpWhenTheTimeIsUp)
{
    const auto ax = std::make_shared<StartingAppAX>();
    ax->refusals = 1000000;
    auto done = std::make_shared<Done>();
    // With the last duration zero, run ends before a single activate call, even though the app
    // keeps running.
    auto task = activate(WindowActivation {1ms, 0ms, 0ms}, ax, [] { return true; }, done);
    ASSERT_TRUE(test::spinUntil([&] { return done->value; }));
    EXPECT_EQ(ax->calls, 0);
}

} // namespace
} // namespace amb
