#include "SessionFixture.h"

#include "Ambrel/Session/LauncherProcess.h"
#include "Ambrel/Session/TrackedApps.h"

#include <gtest/gtest.h>

#include <functional>

namespace amb::test {
namespace {

using namespace std::chrono_literals;
using Uptime = TrackedApps::Uptime;

const std::string editor = "com.example.editor";
const std::string viewer = "com.example.viewer";

Uptime at(std::chrono::milliseconds offset)
{
    return Uptime {} + offset;
}

Timestamp wallAt(std::chrono::milliseconds offset)
{
    return Timestamp {} + std::chrono::hours(24 * 365 * 50) + offset;
}

void track(TrackedApps& apps, std::int32_t pid, const std::string& bundleID,
           std::chrono::milliseconds offset = 0ms)
{
    apps.track(pid, bundleID, nullptr, at(offset), wallAt(offset));
}

TEST(TrackedAppsTest, PublishesTheBundleIDsOnlyWhenTheirSetChanges)
{
    struct Case {
        const char* name;
        std::function<void(TrackedApps&)> change;
        std::set<std::string> published;
        bool changed;
    };
    const Case cases[] = {
        {"a first app", [](TrackedApps& a) { track(a, 500, editor); }, {editor}, true},
        {"a second pid of the same app", [](TrackedApps& a) { track(a, 501, editor); }, {editor}, false},
        {"another app", [](TrackedApps& a) { track(a, 502, viewer); }, {editor, viewer}, true},
        {"a pid relaunched as another app", [](TrackedApps& a) { track(a, 502, editor); }, {editor}, true},
        {"one of its pids ends", [](TrackedApps& a) { a.end(500, at(0ms)); }, {editor}, false},
        {"a pid that is not tracked ends", [](TrackedApps& a) { EXPECT_FALSE(a.end(999, at(0ms))); }, {editor},
         false},
        {"all end", [](TrackedApps& a) { EXPECT_EQ(a.endAll(at(0ms)).size(), 2u); }, {}, true},
    };
    TrackedApps apps;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(apps);
        EXPECT_EQ(apps.bundleIDs(), c.published);
        EXPECT_EQ(apps.takeBundleIDsChanged(), c.changed);
        EXPECT_FALSE(apps.takeBundleIDsChanged());
        EXPECT_EQ(apps.empty(), c.published.empty());
    }
}

TEST(TrackedAppsTest, FindsTheFirstPidOfABundleAndEveryPid)
{
    TrackedApps apps;
    track(apps, 700, editor);
    track(apps, 600, viewer);
    track(apps, 650, editor);
    EXPECT_EQ(apps.pidOf(editor), 650);
    EXPECT_EQ(apps.pidOf(viewer), 600);
    EXPECT_EQ(apps.pidOf("com.example.other"), std::nullopt);
    EXPECT_EQ(apps.pids(), (std::set<std::int32_t> {600, 650, 700}));
    ASSERT_NE(apps.find(700), nullptr);
    EXPECT_EQ(apps.find(700)->bundleID, editor);
    EXPECT_EQ(apps.find(1), nullptr);
}

TEST(TrackedAppsTest, LaunchedRecentlyForThirtySecondsAfterALaunchOrActivation)
{
    struct Case {
        const char* name;
        std::function<void(TrackedApps&)> arrange;
        std::chrono::milliseconds asked;
        bool recent;
    };
    const Case cases[] = {
        {"just launched", [](TrackedApps& a) { track(a, 500, editor); }, 0ms, true},
        {"launched 29.999 s ago", [](TrackedApps& a) { track(a, 500, editor); }, 29'999ms, true},
        {"launched 30 s ago", [](TrackedApps& a) { track(a, 500, editor); }, 30'000ms, false},
        {"activated 10 s after the launch",
         [](TrackedApps& a) {
             track(a, 500, editor);
             a.activated(500, wallAt(10s));
         },
         39'999ms, true},
        {"never launched", [](TrackedApps&) {}, 0ms, false},
        {"ended",
         [](TrackedApps& a) {
             track(a, 500, editor);
             a.end(500, at(0ms));
         },
         0ms, false},
        {"all ended",
         [](TrackedApps& a) {
             track(a, 500, editor);
             a.endAll(at(0ms));
         },
         0ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedApps apps;
        c.arrange(apps);
        EXPECT_EQ(apps.launchedRecently(500, wallAt(c.asked)), c.recent);
    }
}

TEST(TrackedAppsTest, TheFirstFrameIsTimedFromItsBundlesLaunchRequestOnce)
{
    struct Case {
        const char* name;
        std::function<void(TrackedApps&)> arrange;
        std::optional<std::int64_t> ms;
    };
    const Case cases[] = {
        {"request at 1 s, frame at 3.25 s",
         [](TrackedApps& a) {
             a.requestSent(editor, at(1s));
             track(a, 500, editor, 2s);
         },
         2250},
        {"no request", [](TrackedApps& a) { track(a, 500, editor); }, std::nullopt},
        {"a request that failed",
         [](TrackedApps& a) {
             a.requestSent(editor, at(1s));
             a.launchFailed(editor);
             track(a, 500, editor);
         },
         std::nullopt},
        {"another bundle's request",
         [](TrackedApps& a) {
             a.requestSent(viewer, at(1s));
             track(a, 500, editor);
         },
         std::nullopt},
        {"an untracked pid", [](TrackedApps& a) { a.requestSent(editor, at(1s)); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedApps apps;
        c.arrange(apps);
        const auto first = apps.firstFrame(500, at(3250ms));
        EXPECT_EQ(first ? std::optional(first->ms) : std::nullopt, c.ms);
        if (first) {
            EXPECT_EQ(first->bundleID, editor);
        }
        EXPECT_FALSE(apps.firstFrame(500, at(4s))) << "a second frame is not timed";
    }
}

TEST(TrackedAppsTest, UseIsCountedWhileTheGuestRunsAndReportedAtTenMinutesOnce)
{
    struct Step {
        const char* name;
        std::function<void(TrackedApps&)> act;
        std::chrono::milliseconds asked;
        std::vector<std::string> reached;
    };
    // editor from 0 s, viewer from 100 s; the guest sleeps from 300 s to 400 s.
    const Step steps[] = {
        {"nothing at 5 min",
         [](TrackedApps& a) {
             track(a, 500, editor);
             track(a, 501, viewer, 100s);
         },
         300s, {}},
        {"asleep for 100 s", [](TrackedApps& a) { a.pauseClocks(at(300s)); }, 650s, {}},
        {"awake again", [](TrackedApps& a) { a.resumeClocks(at(400s)); }, 699s, {}},
        {"editor at 10 min", [](TrackedApps&) {}, 700s, {editor + " 600"}},
        {"editor not again", [](TrackedApps&) {}, 790s, {}},
        {"a relaunch keeps the clock", [](TrackedApps& a) { track(a, 501, viewer, 790s); }, 800s,
         {viewer + " 600"}},
    };
    TrackedApps apps;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(apps);
        std::vector<std::string> reached;
        for (const auto& use : apps.reachedTenMinutes(at(step.asked)))
            reached.push_back(use.bundleID + " " + std::to_string(use.seconds));
        EXPECT_EQ(reached, step.reached);
    }
    const auto ended = apps.end(500, at(1000s));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->bundleID, editor);
    EXPECT_EQ(ended->seconds, 900.0);
}

TEST(TrackedAppsTest, OnlyAnotherLauncherProcessIsReplaced)
{
    FakeLauncher first;
    FakeLauncher second;
    TrackedApps apps;
    EXPECT_EQ(apps.track(500, editor, first.process(), at(0ms), wallAt(0ms)), nullptr);
    // The same launcher's next request, watched anew.
    EXPECT_EQ(apps.track(500, editor, LauncherProcess::watch(first.pid()), at(0ms), wallAt(0ms)), nullptr);
    // A launch without a launcher keeps the one recorded.
    EXPECT_EQ(apps.track(500, editor, nullptr, at(0ms), wallAt(0ms)), nullptr);
    ASSERT_NE(apps.find(500)->shim, nullptr);
    EXPECT_EQ(apps.find(500)->shim->pid(), first.pid());
    const auto replaced = apps.track(500, editor, second.process(), at(0ms), wallAt(0ms));
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->pid(), first.pid());

    // The first app that had the ended launcher loses it, once.
    EXPECT_EQ(apps.launcherEnded(second.pid()), 500);
    EXPECT_EQ(apps.find(500)->shim, nullptr);
    EXPECT_EQ(apps.launcherEnded(second.pid()), std::nullopt);

    apps.track(501, viewer, second.process(), at(0ms), wallAt(0ms));
    const auto ended = apps.endAll(at(0ms));
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0].shim, nullptr);
    EXPECT_EQ(ended[1].shim, second.process());
}

} // namespace
} // namespace amb::test
