/*
 * Tests AppInstallQueue, which runs installs as QCoro tasks and orders them through shared
 * InstallLocks. HeldTool stands in for the preferences tool and blocks each call until the test
 * releases it, so tests can watch which installs are inside the tool at once. QueueFixture stages
 * apps in a temporary share with a non-simulation config, so every install reaches the tool. start
 * records each task's outcome. The tests cover one app installing in turn, different apps running
 * side by side, waiters holding no worker, and refusals coming back as InstallError.
 */
#include "AwaitTask.h"

#include "AmbAgent/AgentConfig.h"
#include "AmbAgent/Apps/AppInstallQueue.h"
#include "AmbAgent/Apps/InstallError.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace amb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A preferences import tool that holds each call until the test lets it finish, and records the order of
// starts and ends.
struct HeldTool {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events;
    int released = 0;

    int run(const std::vector<std::string>& arguments)
    {
        std::unique_lock guard(lock);
        // Index 2 is where the bundle ID sits in the tool's arguments, after "import" and "--".
        const std::string bundleID = arguments.at(2);
        events.push_back("start " + bundleID);
        // Wakes waitFor callers whose condition counts start events.
        changed.notify_all();
        // The ticket is this call's place among all starts. For example, the third call to start
        // gets ticket 3 and returns after the third release, so releases let calls end in the
        // order they started.
        const int ticket = int(std::count_if(events.begin(), events.end(), [](auto& e) { return e.starts_with("start"); }));
        // Bounded, so that a failing test ends.
        changed.wait_for(guard, 10s, [&] { return released >= ticket; });
        events.push_back("end " + bundleID);
        return 0;
    }
    bool waitFor(const std::function<bool()>& condition)
    {
        std::unique_lock guard(lock);
        // The condition is evaluated under the lock, so it may read events directly, as the tests
        // do.
        return changed.wait_for(guard, 10s, condition);
    }
    void release()
    {
        const std::lock_guard guard(lock);
        ++released;
        changed.notify_all();
    }
    std::vector<std::string> snapshot()
    {
        const std::lock_guard guard(lock);
        // Returns a copy, so callers can inspect events without holding the lock.
        return events;
    }
};

struct QueueFixture {
    test::TempFolder temp;
    fs::path share = temp / "Shared";
    std::shared_ptr<InstallLocks> locks = std::make_shared<InstallLocks>();
    HeldTool tool;
    // The program name is ignored. Members are built in declaration order, so tool exists before
    // the queue that calls it.
    AppInstallQueue queue {locks, [this](const std::string&, const std::vector<std::string>& arguments) {
                               return tool.run(arguments);
                           }};
    // Outside Simulation, so that the preferences go through the held tool.
    AgentConfig config = AgentConfig::parse({"--vsock"}, (temp / "home").string(), false);

    QueueFixture()
    {
        // Points every guest folder into the temporary folder, replacing the ones parse derived
        // from the home path.
        config.sharedDir = share.string();
        config.appsDir = (temp / "Applications").string();
        config.prefsDir = (temp / "Preferences").string();
        config.supportDir = (temp / "Support").string();
    }

    // Stages an app bundle with the given ID and an executable named App, plus a prefs.plist
    // beside it. Returns a request with the app path, the ID, the prefs path and no support
    // folder.
    InstallRequest stage(const std::string& folder, const std::string& bundleID, const std::string& name = "App.app")
    {
        const fs::path staging = share / folder;
        test::makeApp(staging / name,
                      test::xmlPlist({{"CFBundleIdentifier", bundleID}, {"CFBundleExecutable", "App"}}), "App",
                      Bytes {'#', '!'});
        test::writeFile(staging / "prefs.plist", test::xmlPlist({{"k", "v"}}));
        return {(staging / name).string(), bundleID, (staging / "prefs.plist").string(), std::nullopt};
    }
};

struct Pending {
    // Shared with the task started by collectOutcome, which sets done, value or error when the
    // install ends.
    std::shared_ptr<test::TaskOutcome<std::string>> outcome = std::make_shared<test::TaskOutcome<std::string>>();
    // Holds the started task while the test waits on its outcome.
    QCoro::Task<void> task;
};

Pending start(AppInstallQueue& queue, const AgentConfig& config, const InstallRequest& request)
{
    Pending pending;
    pending.task = test::collectOutcome(queue.run(config, request), pending.outcome);
    return pending;
}

TEST(AppInstallQueue, InstallsOfOneAppRunOneAfterTheOther)
{
    QueueFixture f;
    const InstallRequest first = f.stage("one", "com.example.same");
    const InstallRequest second = f.stage("two", "com.example.same");
    Pending a = start(f.queue, f.config, first);
    // Waits until the first install is inside the tool before queuing the second.
    ASSERT_TRUE(f.tool.waitFor([&] { return f.tool.events.size() == 1; }));
    Pending b = start(f.queue, f.config, second);
    // The second install waits for the first before it touches the destination.
    ASSERT_TRUE(test::spinUntil([&] { return f.locks->waiting("com.example.same") == 1; }));
    f.tool.release();
    // Three events mean the first install ended and the second started: the end-then-start order
    // the final check expects.
    ASSERT_TRUE(f.tool.waitFor([&] { return f.tool.events.size() == 3; }));
    f.tool.release();
    ASSERT_TRUE(test::spinUntil([&] { return a.outcome->done && b.outcome->done; }));
    EXPECT_EQ(f.tool.snapshot(), (std::vector<std::string> {"start com.example.same", "end com.example.same",
                                                            "start com.example.same", "end com.example.same"}));
    // Both installs go to the same destination, the apps folder's App.app.
    EXPECT_EQ(a.outcome->value, (f.temp / "Applications/App.app").string());
    EXPECT_EQ(b.outcome->value, (f.temp / "Applications/App.app").string());
}

TEST(AppInstallQueue, InstallsOfDifferentAppsRunSideBySideAndTheMainThreadStaysFree)
{
    QueueFixture f;
    Pending a = start(f.queue, f.config, f.stage("one", "com.example.one", "One.app"));
    Pending b = start(f.queue, f.config, f.stage("two", "com.example.two", "Two.app"));
    // Both installs are inside the tool at once, while this thread still runs its event loop.
    ASSERT_TRUE(test::spinUntil([&] { return f.tool.snapshot().size() == 2; }));
    // Two releases cover tickets 1 and 2, one for each install.
    f.tool.release();
    f.tool.release();
    ASSERT_TRUE(test::spinUntil([&] { return a.outcome->done && b.outcome->done; }));
    EXPECT_FALSE(a.outcome->error);
    EXPECT_FALSE(b.outcome->error);
}

// More installs of one app wait than the background pool has workers (64); waiting holds none of them, so an
// install of another app still runs.
TEST(AppInstallQueue, InstallsWaitingForTheirTurnHoldNoWorker)
{
    QueueFixture f;
    const InstallRequest same = f.stage("one", "com.example.same");
    Pending first = start(f.queue, f.config, same);
    ASSERT_TRUE(f.tool.waitFor([&] { return f.tool.events.size() == 1; }));
    std::vector<Pending> waiting;
    for (int i = 0; i < 70; ++i)
        waiting.push_back(start(f.queue, f.config, same));
    // Every one of the 70 extra installs is counted as waiting on the lock.
    ASSERT_TRUE(test::spinUntil([&] { return f.locks->waiting("com.example.same") == 70; }));

    Pending other = start(f.queue, f.config, f.stage("two", "com.example.other", "Other.app"));
    ASSERT_TRUE(test::spinUntil([&] {
        const auto events = f.tool.snapshot();
        return std::find(events.begin(), events.end(), "start com.example.other") != events.end();
    })) << "the other app's install did not start";
    // 72 releases cover every ticket: the first install, the 70 that waited and the other app's.
    for (int i = 0; i < 72; ++i)
        f.tool.release();
    ASSERT_TRUE(test::spinUntil([&] {
        return first.outcome->done && other.outcome->done &&
               std::all_of(waiting.begin(), waiting.end(), [](const Pending& p) { return p.outcome->done; });
    }, 60s));
    EXPECT_FALSE(other.outcome->error);
    // No install is left waiting once all have finished.
    EXPECT_EQ(f.locks->waiting("com.example.same"), 0u);
}

TEST(AppInstallQueue, HandsTheInstallersRefusalBack)
{
    QueueFixture f;
    InstallRequest request = f.stage("one", "com.example.one");
    request.bundleID = "-g";
    try {
        // awaitTask rethrows the error the task ended with, so the refusal arrives as the
        // InstallError itself.
        test::awaitTask(f.queue.run(f.config, request));
        ADD_FAILURE() << "installed";
    } catch (const InstallError& error) {
        EXPECT_EQ(error, InstallError::badBundleID("-g"));
    }
}

} // namespace
} // namespace amb
