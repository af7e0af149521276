/*
 * Follows a kept app end to end against the real agent program in Simulation. A host app bundle,
 * whose shell program records its arguments, is planned and staged into the shared folder by the
 * migration planner. The agent is then asked to install, list, launch with a document, launch
 * again and quit it. Two helpers wrap the control link: one finds an app by its guest path in the
 * agent's list, and the other turns a request that throws ControlError into its error info. The
 * link is closed before the backend is stopped.
 */
#include "Support/AgentProgram/AgentProcess.h"
#include "Support/Transport/TransportTestSupport.h"

#include "AmbCore/Migration/MigrationPlanner.h"
#include "AmbCore/Support/ChildProcess.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "AmbStream/Transport/ControlError.h"
#include "Support/AppFixtures.h"
#include "Support/PrivateFolder.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using M = ControlMessage;
using namespace std::chrono_literals;

const std::string bundleID = "com.example.echo";

// A host app whose program writes its arguments to `report` and then waits to be ended.
fs::path makeHostApp(const fs::path& bundle, const fs::path& report)
{
    // The report is written under a .tmp name and then moved into place, so a poll never reads a
    // half-written file. exec sleep keeps the process alive, so the agent lists it as running
    // until it is quit.
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + report.string() + ".tmp' && mv '" +
                               report.string() + ".tmp' '" + report.string() + "'\nexec sleep 60\n";
    test::makeApp(bundle, test::xmlPlist({{"CFBundleIdentifier", bundleID}, {"CFBundleExecutable", "Echo"}}), "Echo",
                  Bytes(script.begin(), script.end()));
    // Only the owner may run the script; the bundle is made before this, so the permission is set
    // on the written file.
    fs::permissions(bundle / "Contents/MacOS/Echo", fs::perms::owner_all);
    return bundle;
}

// Gives nothing both when the reply is not an app list and when no listed app has exactly this
// path; the match is plain string equality, so callers must pass the guest path in the same form
// the agent lists.
std::optional<GuestApp> listed(const std::shared_ptr<AgentLink>& link, const std::string& path)
{
    const auto reply = link->control()->request(M::listApps {}, 10s);
    const auto* list = reply.get<M::appList>();
    if (!list)
        return std::nullopt;
    for (const GuestApp& app : list->apps)
        if (app.path == path)
            return app;
    return std::nullopt;
}

// Gives the error info of a refused request, or the pair answered and empty when the agent replied
// normally, so one comparison covers both outcomes.
ErrorInfo refusal(const std::shared_ptr<AgentLink>& link, const ControlMessage& message)
{
    try {
        link->control()->request(message, 10s);
    } catch (const ControlError& error) {
        return error.info;
    }
    return {"answered", ""};
}

// The road of a kept app in Simulation with the real agent: staged by the host, installed, listed, launched
// with a document from the share and quit.
TEST(AgentKeptAppTest, AStagedAppIsInstalledListedLaunchedWithADocumentAndQuit)
{
    test::PrivateFolder folder;
    const fs::path report = folder / "args";
    const fs::path hostApp = makeHostApp(folder / "host/Applications/Echo.app", report);
    SimulatedGuestBackend backend(folder / "guest", test::agentProgramPath());
    const auto link = backend.start(nullptr);
    ASSERT_TRUE(link);

    const MigrationPlanner planner {folder / "host/home", backend.sharedFolder()};
    const MigrationPlan plan = planner.plan(AppBundleInfo::read(hostApp), true);
    planner.stage(plan);
    const auto installReply = link->control()->request(
        M::installApp {{plan.sharedAppPath(), plan.bundleID, plan.sharedPrefsPath(), plan.sharedSupportPath()}}, 60s);
    const auto* installed = installReply.get<M::installed>();
    ASSERT_TRUE(installed);
    const std::string guestApp = (backend.appsFolder() / "Echo.app").string();
    EXPECT_EQ(*installed, (M::installed {bundleID, guestApp}));

    const auto before = listed(link, guestApp);
    ASSERT_TRUE(before);
    EXPECT_EQ(*before, (GuestApp {bundleID, "Echo", guestApp, std::nullopt, false, std::nullopt}));

    const fs::path document = backend.sharedFolder() / "a letter.txt";
    test::writeFile(document, "Dear guest");
    const auto launchReply = link->control()->request(M::launchApp {{bundleID, std::nullopt, {document.string()}}}, 10s);
    const auto* launched = launchReply.get<M::launched>();
    ASSERT_TRUE(launched);
    EXPECT_EQ(launched->result.bundleID, bundleID);
    // The expected argument is SafePaths::resolvedPath of the document, not the path as sent, and
    // is polled because the app writes its report some time after launch returns.
    EXPECT_TRUE(test::eventually([&] { return test::readFile(report) == SafePaths::resolvedPath(document.string()) + "\n"; }));
    const auto running = listed(link, guestApp);
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->running);
    EXPECT_EQ(running->pid, launched->result.pid);

    // A second launch finds the running copy instead of starting another.
    const auto again = link->control()->request(M::launchApp {{std::nullopt, guestApp, {}}}, 10s);
    ASSERT_TRUE(again.get<M::launched>());
    EXPECT_EQ(again.get<M::launched>()->result, launched->result);

    // A program that is not a kept app is refused, the kept app ends.
    ChildProcess stranger(SpawnOptions("sleep", {"60"}));
    EXPECT_EQ(refusal(link, M::quitApp {stranger.pid()}),
              (ErrorInfo {"failed", "forbidden: not a Ambrel app: " + std::to_string(stranger.pid())}));
    EXPECT_EQ(link->control()->request(M::quitApp {launched->result.pid}, 10s), M(M::ok {}));
    EXPECT_TRUE(test::eventually([&] {
        const auto after = listed(link, guestApp);
        return after && !after->running;
    }));

    link->close();
    backend.stop();
}

} // namespace
} // namespace amb
