/*
 * Checks MenuBarPresenter::values, which turns an Inputs struct into display values, with
 * table-driven cases. The cases cover which running apps become rows and in what order, when the
 * list scrolls, and how guest memory compares with host memory in whole GiB. They also cover the
 * sleep sentence and which commands the guest phase and mode allow. Each case fills only the
 * inputs it tests and leaves the rest at their defaults.
 */
#include "Ambrel/UI/MenuBarPresenter.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

using Phase = GuestSession::Phase;

// Builds a kept app whose bundle ID is com.example. followed by the name, with paths that need not
// exist and an empty last field.
MigratedApp kept(const std::string& name)
{
    return {"com.example." + name, name, "/nowhere/" + name + ".app", "/Applications/" + name + ".app",
            "/nowhere/launchers/" + name + ".app", {}};
}

// Reduces apps to their names so a case can compare rows as a plain list.
std::vector<std::string> names(const std::vector<MigratedApp>& apps)
{
    std::vector<std::string> found;
    for (const auto& app : apps)
        found.push_back(app.name);
    return found;
}

TEST(MenuBarPresenterTest, OpenAppsFollowTheKeptListNotTheStartOrder)
{
    // Five kept apps, so a case can pick four and still leave one out.
    const std::vector<MigratedApp> list {kept("A"), kept("B"), kept("C"), kept("D"), kept("E")};
    const struct {
        const char* name;
        std::set<std::string> running;
        std::vector<std::string> rows;
        bool scrolls;
    } cases[] = {
        {"none", {}, {}, false},
        {"three, started backwards", {"com.example.C", "com.example.B", "com.example.A"}, {"A", "B", "C"}, false},
        {"four scroll", {"com.example.E", "com.example.A", "com.example.C", "com.example.D"}, {"A", "C", "D", "E"}, true},
        {"a guest app that is not kept", {"com.example.B", "com.other.Tool"}, {"B"}, false},
    };
    // Rows follow the kept list, not the start order: running C, B, A gives A, B, C. The unkept
    // com.other.Tool is dropped, and four rows turn scrolls on while three do not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuBarPresenter::Inputs inputs;
        inputs.phase = Phase::running;
        inputs.kept = list;
        inputs.running = c.running;
        const auto values = MenuBarPresenter::values(inputs);
        EXPECT_EQ(names(values.openApps), c.rows);
        EXPECT_EQ(values.scrolls, c.scrolls);
    }
}

TEST(MenuBarPresenterTest, TheMemoryBarComparesTheGuestWithTheHostInWholeGiB)
{
    // Host memory counts in whole GiB rounded down and never below 1, and the fill is guest over
    // host with a ceiling of 1. So 8 of 16 gives 0.5, 24 of 16 gives 1.0, and one byte under 16
    // GiB gives 15 with fill 5/15. A host of 512 MiB still counts as 1, and a host of 0 bytes
    // counts as 1 with fill 0 for a guest of 0.
    const struct {
        const char* name;
        std::int64_t guestGB;
        std::uint64_t hostBytes;
        std::int64_t hostGB;
        double fill;
    } cases[] = {
        {"half", 8, std::uint64_t(16) << 30, 16, 0.5},
        {"equal", 16, std::uint64_t(16) << 30, 16, 1.0},
        {"above the host", 24, std::uint64_t(16) << 30, 16, 1.0},
        {"a little over 15 GiB rounds down", 5, (std::uint64_t(16) << 30) - 1, 15, 5.0 / 15.0},
        {"under 1 GiB counts 1", 1, std::uint64_t(512) << 20, 1, 1.0},
        {"nothing known counts 1", 0, 0, 1, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuBarPresenter::Inputs inputs;
        inputs.guestSettings.memoryGB = c.guestGB;
        inputs.hostMemoryBytes = c.hostBytes;
        const auto values = MenuBarPresenter::values(inputs);
        EXPECT_EQ(values.guestGB, c.guestGB);
        EXPECT_EQ(values.hostGB, c.hostGB);
        EXPECT_DOUBLE_EQ(values.memoryFill, c.fill);
    }
}

TEST(MenuBarPresenterTest, TheSleepRuleAndTheMemoryReadAsOneSentence)
{
    // Zero or negative minutes read as never, and positive minutes read as "N min without apps".
    // memoryAccessibility joins the memory and that text into one sentence: with 8 of 16 GB and 30
    // minutes it reads "Virtual Mac memory 8 GB of 16 GB. Sleeps after 30 min without apps."
    const struct {
        std::int64_t minutes;
        const char* text;
    } cases[] = {{-5, "never"}, {0, "never"}, {1, "1 min without apps"}, {30, "30 min without apps"}};
    for (const auto& c : cases) {
        MenuBarPresenter::Inputs inputs;
        inputs.settings.idleSuspendMinutes = c.minutes;
        inputs.guestSettings.memoryGB = 8;
        inputs.hostMemoryBytes = std::uint64_t(16) << 30;
        const auto values = MenuBarPresenter::values(inputs);
        EXPECT_EQ(values.sleepText, c.text);
        EXPECT_EQ(values.memoryAccessibility, std::string("Virtual Mac memory 8 GB of 16 GB. Sleeps after ") + c.text + ".");
    }
}

TEST(MenuBarPresenterTest, CommandsFollowTheGuestAndTheMode)
{
    // Sleep and Stop are allowed in the same phases, running and reconnecting, but not while
    // suspending, stopping or stopped, and isRunning follows the same split. The debug window
    // shows only when the setting asks for it outside Simulation, and simulation is passed through
    // unchanged.
    const struct {
        const char* name;
        Phase phase;
        bool simulation;
        bool debugSetting;
        bool canAct;
        bool debug;
        bool running;
    } cases[] = {
        {"running", Phase::running, false, false, true, false, true},
        {"reconnecting", Phase::reconnecting, false, false, true, false, true},
        {"going to sleep", Phase::suspending, false, false, false, false, false},
        {"stopping", Phase::stopping, false, false, false, false, false},
        {"stopped", Phase::stopped, false, false, false, false, false},
        {"debug window asked for", Phase::running, false, true, true, true, true},
        {"no debug window in Simulation", Phase::running, true, true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuBarPresenter::Inputs inputs;
        inputs.phase = c.phase;
        inputs.simulation = c.simulation;
        inputs.settings.showDebugVMWindow = c.debugSetting;
        const auto values = MenuBarPresenter::values(inputs);
        EXPECT_EQ(values.canSleep, c.canAct);
        EXPECT_EQ(values.canStop, c.canAct);
        EXPECT_EQ(values.showDebugWindow, c.debug);
        EXPECT_EQ(values.isRunning, c.running);
        EXPECT_EQ(values.simulation, c.simulation);
    }
}

} // namespace
} // namespace amb
