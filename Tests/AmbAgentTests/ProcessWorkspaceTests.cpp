/*
 * Tests for ProcessWorkspace against real processes. It starts app bundles made in a temp folder
 * and finds apps that were started by other means. It leaves programs outside any bundle alone,
 * and it terminates the apps it knows. It also publishes pid-to-bundle identifiers in a
 * RunningBundleTable that other threads read, and it reports open failures as WorkspaceError. The
 * last two tests put a real workspace behind AgentService to check that quitApp only reaches apps
 * kept under the Simulation root. Most checks poll with spinUntil, since the processes run on
 * their own.
 */
#include "Support/Agent/AgentTestSupport.h"
#include "AwaitTask.h"

#include "AmbAgent/AgentService.h"
#include "AmbAgent/Apps/GuestAppCatalog.h"
#include "AmbAgent/Apps/ProcessWorkspace.h"
#include "AmbAgent/Apps/WorkspaceError.h"
#include "AmbCore/Support/ProcessRunner.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace amb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Takes every activation; records them from the worker threads.
struct RecordingAX : AX {
    std::mutex lock;
    std::vector<std::int32_t> activated;

    bool isTrusted() override { return true; }
    bool perform(WindowAction, std::int32_t) override { return true; }
    QCoro::Task<void> activateAndSettle(std::int32_t, std::chrono::milliseconds) override { co_return; }
    bool activate(std::int32_t pid, std::chrono::milliseconds) override
    {
        const std::lock_guard guard(lock);
        activated.push_back(pid);
        return true;
    }
    bool isFrontmost(std::int32_t) override { return true; }
    // How many times this pid was activated, read under the same lock the worker threads take.
    std::size_t count(std::int32_t pid)
    {
        const std::lock_guard guard(lock);
        return std::count(activated.begin(), activated.end(), pid);
    }
};

std::string plist(const std::string& executable, const std::string& bundleID)
{
    return test::xmlPlist({{"CFBundleExecutable", executable}, {"CFBundleIdentifier", bundleID}});
}

// An app whose program reports `what` (its arguments, unless told otherwise), one word a line, into `report` and
// then waits to be ended.
fs::path makeReportingApp(const fs::path& bundle, const fs::path& report, const std::string& what = "\"$@\"")
{
    // The report is written to a `.tmp` file and then moved into place, so a reader polling
    // `report` sees either no file or the whole text. `exec sleep 60` keeps the same pid alive
    // until the test ends it.
    const std::string script = "#!/bin/sh\nprintf '%s\\n' " + what + " > '" + report.string() + ".tmp' && mv '" +
                               report.string() + ".tmp' '" + report.string() + "'\nexec sleep 60\n";
    test::makeApp(bundle, plist("Echo", "com.example.echo"), "Echo", Bytes(script.begin(), script.end()));
    fs::permissions(bundle / "Contents/MacOS/Echo", fs::perms::owner_all);
    return bundle;
}

// An app whose executable is a real program inside the bundle.
fs::path makeSleeperApp(const fs::path& bundle)
{
    test::makeApp(bundle, plist("Sleeper", "com.example.sleeper"));
    fs::create_directories(bundle / "Contents/MacOS");
    // A copy of a real binary, so that the running process's executable lies inside the bundle and
    // the workspace can find it by that path.
    fs::copy_file("/usr/bin/sleep", bundle / "Contents/MacOS/Sleeper");
    return bundle;
}

// A program that is no app. It holds SIGTERM blocked, so that a signal sent to it stays pending where the
// test can see it at once.
struct PlainProgram {
    ChildProcess process {[] {
        // The perl script blocks SIGTERM before it prints "ready". The constructor waits for that
        // line, so the mask is already in place when any test sends a signal.
        SpawnOptions options("perl", {"-e", "use POSIX; sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTERM)); "
                                            "$|=1; print \"ready\\n\"; sleep 60"});
        options.output = ChildStream::pipe;
        return options;
    }()};

    PlainProgram() { EXPECT_EQ(process.readLine(5s), "ready"); }
    // It ignores the polite request.
    ~PlainProgram() { process.stop(0ms); }
    std::int32_t pid() const { return process.pid(); }
    bool termPending() const
    {
        const std::string status = test::readFile("/proc/" + std::to_string(pid()) + "/status");
        const auto line = status.find("ShdPnd:");
        // ShdPnd in /proc/<pid>/status is a hex mask of pending signals shared by the process.
        // Signal n sits at bit n-1, so the test reads the SIGTERM bit.
        return line != std::string::npos && (std::stoull(status.substr(line + 7), nullptr, 16) & (1u << (SIGTERM - 1)));
    }
};

// Whether the workspace currently lists pid among its running applications.
bool runs(ProcessWorkspace& workspace, std::int32_t pid)
{
    const auto running = workspace.runningApplications();
    return std::any_of(running.begin(), running.end(), [&](const RunningApp& app) { return app.pid == pid; });
}

TEST(ProcessWorkspace, StartsTheBundleProgramOnceWithTheDocumentsAndBringsItToTheFront)
{
    const test::TempFolder temp;
    const fs::path app = makeReportingApp(temp / "Applications/Echo.app", temp / "args");
    const auto ax = std::make_shared<RecordingAX>();
    const auto workspace = ProcessWorkspace::make(ax);

    // The documents are passed as separate arguments. One holds a space and one starts with "-/";
    // both must arrive unchanged, one per line in the report.
    const RunningApp opened = test::awaitTask(workspace->open(app.string(), {"/a b", "/-c"}));
    EXPECT_GT(opened.pid, 0);
    EXPECT_EQ(opened.bundlePath, app.string());
    EXPECT_EQ(opened.bundleID, "com.example.echo");
    EXPECT_TRUE(test::spinUntil([&] { return test::readFile(temp / "args") == "/a b\n/-c\n"; }));
    EXPECT_TRUE(test::spinUntil([&] { return ax->count(opened.pid) == 1; }));
    EXPECT_EQ(workspace->bundlePath(opened.pid), app.string());
    EXPECT_TRUE(runs(*workspace, opened.pid));

    // The running copy answers again (through a link to its bundle too) and is brought to the front.
    fs::create_symlink(temp / "Applications", temp / "apps-link");
    // The bundle path goes through a symlink. It must still match the running copy, which is
    // activated again instead of being started a second time.
    const RunningApp again = test::awaitTask(workspace->open((temp / "apps-link/Echo.app").string(), {"/d"}));
    EXPECT_EQ(again.pid, opened.pid);
    EXPECT_TRUE(test::spinUntil([&] { return ax->count(opened.pid) == 2; }));

    workspace->terminate(opened.pid);
    EXPECT_TRUE(test::spinUntil([&] { return !runs(*workspace, opened.pid); }));
    // Once the app has gone, its pid no longer maps to a bundle.
    EXPECT_EQ(workspace->bundlePath(opened.pid), std::nullopt);
}

// The apps it starts have the agent's environment, and Qt apps among them join the accessibility bus.
TEST(ProcessWorkspace, StartsAppsInItsOwnEnvironmentWithAccessibilityOn)
{
    const test::TempFolder temp;
    ::setenv("AMB_WORKSPACE_TEST", "inherited", 1);
    ::unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    const fs::path app = makeReportingApp(temp / "Applications/Echo.app", temp / "environment",
                                          "\"$AMB_WORKSPACE_TEST\" \"$QT_LINUX_ACCESSIBILITY_ALWAYS_ON\"");
    const auto workspace = ProcessWorkspace::make(nullptr);
    const RunningApp opened = test::awaitTask(workspace->open(app.string(), {}));
    EXPECT_TRUE(test::spinUntil([&] { return test::readFile(temp / "environment") == "inherited\n1\n"; }))
        << test::readFile(temp / "environment");
    ::unsetenv("AMB_WORKSPACE_TEST");
    workspace->terminate(opened.pid);
    EXPECT_TRUE(test::spinUntil([&] { return !runs(*workspace, opened.pid); }));
}

TEST(ProcessWorkspace, KnowsAppsItDidNotStartAndLeavesOtherProgramsAlone)
{
    const test::TempFolder temp;
    // canonical, since the kernel reports the executable path with links resolved, and the
    // expected bundle path must match it.
    const fs::path app = fs::canonical(temp.path()) / "Applications/Sleeper.app";
    makeSleeperApp(app);
    ChildProcess appProcess(SpawnOptions(app / "Contents/MacOS/Sleeper", {"60"}));
    PlainProgram plain;
    const auto workspace = ProcessWorkspace::make(nullptr);

    const auto running = workspace->runningApplications();
    EXPECT_NE(std::find(running.begin(), running.end(), RunningApp {appProcess.pid(), app.string(), "com.example.sleeper"}),
              running.end());
    EXPECT_FALSE(runs(*workspace, plain.pid()));
    EXPECT_EQ(workspace->bundlePath(appProcess.pid()), app.string());
    EXPECT_EQ(workspace->bundlePath(plain.pid()), std::nullopt);

    // Terminating the plain program must send nothing, while the app must end by SIGTERM.
    workspace->terminate(plain.pid());
    workspace->terminate(appProcess.pid());
    EXPECT_EQ(appProcess.waitFor(5s), ExitStatus::signalled(SIGTERM));
    EXPECT_FALSE(plain.termPending());
    // Sending SIGTERM by hand shows that termPending can see such a signal. Without this, the
    // false result above would prove nothing.
    plain.process.signal(SIGTERM);
    EXPECT_TRUE(plain.termPending());
}

// The table the window list reads on other threads: apps the workspace started (a script runs as its
// interpreter), apps found by their executable, other programs left out, and a bundle reinstalled in place.
TEST(ProcessWorkspace, PublishesWhichProcessRunsWhichBundleForOtherThreads)
{
    const test::TempFolder temp;
    const fs::path root = fs::canonical(temp.path());
    const fs::path script = makeReportingApp(root / "Applications/Echo.app", root / "args");
    const fs::path sleeper = makeSleeperApp(root / "Applications/Sleeper.app");
    ChildProcess found(SpawnOptions(sleeper / "Contents/MacOS/Sleeper", {"60"}));
    PlainProgram plain;
    const auto bundles = std::make_shared<RunningBundleTable>();
    // The table is handed to the workspace at creation; the test then reads it directly.
    const auto workspace = ProcessWorkspace::make(nullptr, {}, bundles);
    const std::int32_t started = test::awaitTask(workspace->open(script.string(), {})).pid;
    ASSERT_TRUE(test::spinUntil([&] { return fs::exists(root / "args"); }));

    std::map<std::int32_t, std::string> identifiers;
    // Read from another thread. Pid 0 and the plain program have no entry, so the map holds only
    // the two apps.
    std::thread reader([&] { identifiers = bundles->identifiers({started, found.pid(), plain.pid(), 0}); });
    reader.join();
    EXPECT_EQ(identifiers, (std::map<std::int32_t, std::string> {{started, "com.example.echo"},
                                                                {found.pid(), "com.example.sleeper"}}));

    test::writeFile(sleeper / "Contents/Info.plist", plist("Sleeper", "com.example.renamed"));
    // The write time is moved ahead, so it differs from the one seen at the earlier read. The next
    // lookup must return the new identifier.
    fs::last_write_time(sleeper / "Contents/Info.plist", fs::file_time_type::clock::now() + 5s);
    EXPECT_EQ(bundles->identifiers({found.pid()}).at(found.pid()), "com.example.renamed");

    workspace->terminate(started);
    EXPECT_TRUE(test::spinUntil([&] { return !runs(*workspace, started); }));
    // A terminated app's entry is removed from the table.
    EXPECT_TRUE(bundles->identifiers({started}).empty());
}

TEST(ProcessWorkspace, ReportsWhyAnAppCannotBeOpened)
{
    const test::TempFolder temp;
    const fs::path apps = temp / "Applications";
    test::makeApp(apps / "NoProgram.app", plist("Missing", "com.example.a"));
    test::makeApp(apps / "NotExecutable.app", plist("Plain", "com.example.b"), "Plain", Bytes {'#', '!'});
    fs::permissions(apps / "NotExecutable.app/Contents/MacOS/Plain", fs::perms::owner_read | fs::perms::owner_write);
    // An executable name that climbs out of the bundle is refused as if the bundle named none.
    test::makeApp(apps / "Escaping.app", plist("../../../../bin/sleep", "com.example.c"));
    const struct {
        std::string app;
        std::string reason;
    } cases[] = {
        {"Gone.app", "no such app"},
        {"NoProgram.app", "No such file or directory"},
        {"NotExecutable.app", "Permission denied"},
        {"Escaping.app", "the bundle names no executable"},
    };
    const auto workspace = ProcessWorkspace::make(nullptr);
    for (const auto& c : cases) {
        const std::string path = (apps / c.app).string();
        try {
            test::awaitTask(workspace->open(path, {}));
            ADD_FAILURE() << c.app << " opened";
        } catch (const WorkspaceError& error) {
            // Each failure reads "cannot open <path>: <reason>". The reason is either the
            // workspace's own text or the system's error message for the failed start.
            EXPECT_EQ(error.description(), "cannot open " + path + ": " + c.reason);
        }
    }
}

// The agent quits kept apps only: the dispatcher's check against the real workspace.
TEST(ProcessWorkspace, TheAgentQuitsOnlyKeptApps)
{
    const test::TempFolder temp;
    const fs::path root = fs::canonical(temp.path());
    // The Simulation root decides which apps are kept: only bundles below root/Applications.
    const AgentConfig config = AgentConfig::simulation(
        AgentConfig::Mode::Connect {{SocketEndpoint::Unix {(root / "a.sock").string()}}}, root.string(), false);
    const fs::path kept = makeReportingApp(root / "Applications/Echo.app", root / "args");
    ChildProcess other(SpawnOptions(makeSleeperApp(root / "Elsewhere/Sleeper.app") / "Contents/MacOS/Sleeper", {"60"}));
    PlainProgram plain;

    const auto workspace = ProcessWorkspace::make(nullptr);
    AgentWorkers workers;
    workers.workspace = workspace;
    workers.catalog = std::make_shared<GuestAppCatalog>(workspace);
    const auto service = AgentService::make(config, std::move(workers));
    const RunningApp opened = test::awaitTask(workspace->open(kept.string(), {}));

    // A bundle outside the root, a program outside any bundle, and pid 0 are all refused with the
    // same message.
    for (const pid_t pid : {other.pid(), plain.pid(), pid_t(0)})
        EXPECT_EQ(test::answer(service, ControlMessage::quitApp {pid}), "forbidden: not a Ambrel app: " + std::to_string(pid));
    EXPECT_EQ(test::answer(service, ControlMessage::quitApp {opened.pid}), "reply " + test::json(ControlMessage::ok {}));
    EXPECT_TRUE(test::spinUntil([&] { return !runs(*workspace, opened.pid); }));
    // Quitting the kept app must not have sent SIGTERM to the plain program.
    EXPECT_FALSE(plain.termPending());
}

// A Simulation root reached through a link: an app running from it, found through its process (the kernel
// gives that path with the links resolved), is quit.
TEST(ProcessWorkspace, TheAgentQuitsAKeptAppUnderARootReachedThroughALink)
{
    const test::TempFolder temp;
    // `real` is canonical; the root handed to the config is the link to it, not the real path.
    const fs::path real = fs::canonical(temp.path()) / "real";
    fs::create_directories(real);
    fs::create_directory_symlink(real, temp / "link");
    const fs::path root = temp / "link";
    const AgentConfig config = AgentConfig::simulation(
        AgentConfig::Mode::Connect {{SocketEndpoint::Unix {(root / "a.sock").string()}}}, root.string(), false);
    // The app is started through the link path. Its process therefore reports the resolved path,
    // which must still match the linked root.
    ChildProcess kept(SpawnOptions(makeSleeperApp(root / "Applications/Sleeper.app") / "Contents/MacOS/Sleeper", {"60"}));

    const auto workspace = ProcessWorkspace::make(nullptr);
    AgentWorkers workers;
    workers.workspace = workspace;
    workers.catalog = std::make_shared<GuestAppCatalog>(workspace);
    const auto service = AgentService::make(config, std::move(workers));

    EXPECT_EQ(test::answer(service, ControlMessage::quitApp {kept.pid()}), "reply " + test::json(ControlMessage::ok {}));
    EXPECT_TRUE(kept.waitFor(std::chrono::seconds(10)));
}

} // namespace
} // namespace amb
