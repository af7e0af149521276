#include "Support/Session/KeptApps.h"
#include "Support/Session/SessionTestSupport.h"
#include "Support/FakePasteboard.h"

#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "Ambrel/Session/GuestSession.h"
#include "Support/PrivateFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace amb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string bundleID = "com.example.pattern";

// A kept app whose program is the pattern window on the test display.
fs::path makePatternApp(const fs::path& bundle, const std::string& display)
{
    return makeScriptApp(bundle, bundleID,
                         "#!/bin/sh\nexec '" AMB_PATTERN_WINDOW "' --title 'Amb Kept' --fps 10 --display '" +
                             display + "'\n");
}

// A kept app's whole road through the session with the real agent: installed, opened with its window shown in
// front, quit by the host (the agent's close event takes the window away), untracked, and the agent stopped.
TEST(KeptAppSessionTest, AKeptAppIsOpenedShownQuitAndUntrackedBeforeTheAgentStops)
{
    const char* display = std::getenv("AMB_TEST_DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "AMB_TEST_DISPLAY is not set";
    // The agent and its apps find the display where this process does.
    ::setenv("DISPLAY", display, 1);

    PrivateFolder folder;
    const fs::path hostApp = makePatternApp(folder / "host/Applications/Pattern.app", display);
    auto backend =
        std::make_shared<SimulatedGuestBackend>(folder / "guest",
                                                fs::read_symlink("/proc/self/exe").parent_path() / "AmbrelAgent");
    auto journal = std::make_shared<WindowJournal>();
    GuestSession::Environment environment;
    environment.windowManagers = fakeWindowManagers(journal);
    environment.pasteboard = std::make_shared<FakePasteboard>();
    const auto session = GuestSession::make(
        backend, [] { return AmbrelSettings{}; }, false, environment);

    ASSERT_TRUE(await(session->ensureStarted()));
    EXPECT_EQ(keepApp(*session, *backend, hostApp, folder / "host/home"), (backend->appsFolder() / "Pattern.app").string());

    await(session->launch({true, bundleID, {}}, {bundleID}, nullptr, std::nullopt, false));
    EXPECT_EQ(session->runningBundleIDs(), std::set<std::string>{bundleID});
    ASSERT_TRUE(spinUntil([&] { return journal->shown.size() == 1; }));
    const auto [windowID, pid] = *journal->shown.begin();
    EXPECT_GT(pid, 0);
    // Opened by the user: its one window comes to the front.
    EXPECT_TRUE(journal->contains("show " + std::to_string(windowID) + " activate"));

    // The agent's window poll has seen the window too: its events reach the host windows.
    EXPECT_TRUE(spinUntil([&] { return journal->contains("geometry " + std::to_string(windowID)); }));

    EXPECT_TRUE(await(session->quit(bundleID, 20s)));
    EXPECT_TRUE(journal->contains("handle closed " + std::to_string(windowID)));
    EXPECT_TRUE(journal->shown.empty());
    EXPECT_TRUE(session->runningBundleIDs().empty());

    await(session->stop(3s));
    EXPECT_EQ(session->phase(), GuestSession::Phase::stopped);
    EXPECT_FALSE(backend->isRunning());
}

} // namespace
} // namespace amb::test
