/*
 * Drives GuestSession::launch against a fake guest, backend, launcher process and window journal,
 * and checks what each launch leaves behind: the tracked bundle ids, the windows shown or
 * activated, the agent messages sent, the observations and status texts, and whether the launcher
 * process was ended. Most tests build a session with makeSession and launch through the fixture
 * helper, which waits for the whole coroutine. Tests that must act while a launch is still
 * suspended call session->launch directly instead. Time is virtual: tests advance the clock and
 * call tick to reach the reconcile and idle paths, and read clock->elapsed to check how long a
 * polling loop ran.
 */
#include "SessionFixture.h"

#include "AmbStream/Agent/AgentLink.h"

#include <gtest/gtest.h>

namespace amb::test {
namespace {

// The only bundle id these tests launch. kept holds it as the sole allowed app, so any other id is
// refused before the guest is started.
const std::string editor = "com.example.editor";
const std::set<std::string> kept = {editor};

using Order = GuestSession::LaunchOrder;

// Adds two helpers over SessionFixture: a launch that always passes the kept set and std::nullopt
// as the fourth argument, and a reader for the launch requests the fake agent received.
class LaunchTest : public SessionFixture {
public:
    // Awaits the whole launch coroutine, so the checks that follow see its final state. The
    // launcher defaults to none and the request to trusted, which decides whether any documents in
    // the order are passed on.
    void launch(Order order, std::shared_ptr<LauncherProcess> shim = nullptr, bool trusted = true)
    {
        await(session->launch(std::move(order), kept, std::move(shim), std::nullopt, trusted));
    }
    // Filters the agent's received messages down to launchApp payloads, in arrival order, so tests
    // can count requests and read their openFiles.
    std::vector<LaunchRequest> launchRequests() const
    {
        std::vector<LaunchRequest> requests;
        for (const auto& message : backend->agent()->receivedMessages())
            if (const auto* launch = message.get<ControlMessage::launchApp>())
                requests.push_back(launch->request);
        return requests;
    }
};

TEST_F(LaunchTest, AnAppThatIsNotKeptIsRefusedAndItsLauncherEnded)
{
    makeSession(true);
    FakeLauncher launcher;
    // The order names an id outside kept. The session refuses it without starting the backend, so
    // starts stays 0, and it terminates the launcher that asked.
    await(session->launch(Order {false, "com.example.other", {}}, kept, launcher.process(), std::nullopt, true));
    EXPECT_EQ(session->lastError(),
              "Something asked Ambrel to open com.example.other, which isn’t one of your kept apps. It was ignored.");
    EXPECT_TRUE(launcher.wasTerminated());
    EXPECT_EQ(backend->starts, 0);
}

TEST_F(LaunchTest, ALaunchTracksTheAppAndShowsItsWindowsFirstCandidateKey)
{
    makeSession(true);
    // Three windows for pid 500. Window 12 is built with an extra argument of 3 and is never shown
    // below, so only 10 and 11 act as candidates.
    guest->setWindows(500, {guestWindow(10, 500, editor), guestWindow(11, 500, editor),
                            guestWindow(12, 500, editor, 3)});
    launch(Order {false, editor, {}});
    EXPECT_EQ(session->runningBundleIDs(), std::set<std::string> {editor});
    EXPECT_EQ(session->status(), "Opened " + editor);
    // Walked from the last candidate to the first, which is shown last and becomes key.
    EXPECT_EQ(journal->calls, (std::vector<std::string> {"show 11", "show 10 activate"}));
    EXPECT_EQ(observed(), std::vector<std::string> {"launched " + editor});
}

TEST_F(LaunchTest, APendingLaunchIsResolvedByTheAppListWithinOneWindow)
{
    for (const bool appears : {true, false}) {
        SCOPED_TRACE(appears ? "app shows as running" : "app never runs");
        clock = std::make_shared<VirtualClock>();
        observations.clear();
        guest = std::make_shared<FakeGuest>();
        // The guest sends no reply to launchApp, so the launch can only learn of the app from the
        // app list.
        guest->onLaunch = [](const LaunchRequest&) { return std::nullopt; };
        int lists = 0;
        // Counts listApps calls, and on the fifth the editor shows as running with pid 777. The
        // list runs once a second starting at the request, so the fifth list comes at 4 s, which
        // is the elapsed 4.0 checked below. With no app, 90 lists run at 0 through 89 s and the
        // launch fails at 90 s.
        guest->beforeListApps = [&lists, appears](FakeGuest& g) {
            if (++lists == 5 && appears)
                g.setRunning(editor, 777);
        };
        guest->setWindows(777, {guestWindow(10, 777, editor)});
        makeSession(true, false, std::chrono::milliseconds(50));
        launch(Order {false, editor, {}});
        if (appears) {
            EXPECT_EQ(lists, 5);
            EXPECT_DOUBLE_EQ(clock->elapsed(), 4.0);
            EXPECT_EQ(session->runningBundleIDs(), std::set<std::string> {editor});
            EXPECT_EQ(observed(), std::vector<std::string> {"launched " + editor});
        } else {
            // Once a second from the request until 90 s after it.
            EXPECT_EQ(lists, 90);
            EXPECT_DOUBLE_EQ(clock->elapsed(), 90.0);
            EXPECT_TRUE(session->runningBundleIDs().empty());
            // A timeout gives the code agent_launchtimeout. The error text joins the kind,
            // launchTimeout, and the message after "Could not open <id>: ".
            EXPECT_EQ(observed(), std::vector<std::string> {"launchFailed " + editor + " code=agent_launchtimeout"});
            EXPECT_EQ(session->lastError(),
                      "Could not open " + editor + ": launchTimeout: " + editor + " did not start within 90 s");
            EXPECT_EQ(session->status(), "The app didn’t open");
        }
    }
}

TEST_F(LaunchTest, EachFailureHasItsCode)
{
    // Each case sets up one way for the launch to fail. It names the code expected in the
    // launchFailed observation and the error text that follows "Could not open <id>: ".
    struct Case {
        const char* name;
        std::function<void(LaunchTest&)> arrange;
        std::string code;
        std::string error;
    };
    const Case cases[] = {
        {"error reply",
         [](LaunchTest& t) {
             // An error reply: its two ErrorInfo fields are joined as "failed: notFound: no such
             // app", and the observation code is the first field with agent_ in front,
             // agent_failed.
             t.guest->onLaunch = [](const LaunchRequest&) {
                 return ControlMessage::error {ErrorInfo {"failed", "notFound: no such app"}};
             };
         },
         "agent_failed", "failed: notFound: no such app"},
        {"unexpected reply",
         [](LaunchTest& t) { t.guest->onLaunch = [](const LaunchRequest&) { return ControlMessage::ok {}; }; },
         "agent_launch", "launch: unexpected reply"},
        {"connection closed",
         [](LaunchTest& t) {
             // Weakly: the backend holds the guest, and a strong hold back would keep both forever.
             std::weak_ptr<FakeBackend> backend = t.backend;
             // Closes the agent link from inside the launch handler and sends no reply, so the
             // launch sees the connection end while it waits.
             t.guest->onLaunch = [backend](const LaunchRequest&) -> std::optional<ControlMessage> {
                 if (auto held = backend.lock())
                     held->agent()->close();
                 return std::nullopt;
             };
         },
         "agent_closed", "closed: connection closed"},
        {"guest does not start", [](LaunchTest& t) { t.backend->failStart = true; }, "start_failed",
         "the fake guest would not boot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh guest with cleared observations and statuses, so no
        // handler or record from an earlier case carries over.
        guest = std::make_shared<FakeGuest>();
        observations.clear();
        statuses.clear();
        makeSession(true);
        c.arrange(*this);
        FakeLauncher launcher;
        // A launcher is attached in every case because every failure kind must end it.
        launch(Order {false, editor, {}}, launcher.process());
        EXPECT_EQ(observed(), std::vector<std::string> {"launchFailed " + editor + " code=" + c.code});
        EXPECT_EQ(session->lastError(), "Could not open " + editor + ": " + c.error);
        // A closed link may also stop the session, before or after the failure is shown.
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), "The app didn’t open"), statuses.end());
        EXPECT_TRUE(launcher.wasTerminated());
    }
}

TEST_F(LaunchTest, WindowsArePolledEveryThreeTenthsOfASecondForNinetySeconds)
{
    for (const bool appears : {true, false}) {
        SCOPED_TRACE(appears ? "a window appears" : "no window");
        clock = std::make_shared<VirtualClock>();
        journal = std::make_shared<WindowJournal>();
        guest = std::make_shared<FakeGuest>();
        int polls = 0;
        // Counts listWindows calls, and the window appears on the fourth. Polls at 0, 0.3, 0.6 and
        // 0.9 s put the find at 0.9 s. With no window, 300 polls at 0.3 s steps cover 0 to 89.7 s
        // and the loop gives up at 90 s.
        guest->beforeListWindows = [&polls, appears](FakeGuest& g) {
            if (++polls == 4 && appears)
                g.setWindows(500, {guestWindow(10, 500, editor)});
        };
        makeSession(true);
        launch(Order {false, editor, {}});
        if (appears) {
            EXPECT_EQ(polls, 4);
            EXPECT_NEAR(clock->elapsed(), 0.9, 1e-9);
            EXPECT_EQ(journal->calls, std::vector<std::string> {"show 10 activate"});
        } else {
            EXPECT_EQ(polls, 300);
            EXPECT_NEAR(clock->elapsed(), 90.0, 1e-9);
            EXPECT_TRUE(journal->calls.empty());
            // Finding no window is not a failure: lastError stays empty, and the check below shows
            // the app still tracked in both cases.
            EXPECT_FALSE(session->lastError());
        }
        EXPECT_EQ(session->runningBundleIDs(), std::set<std::string> {editor});
    }
}

TEST_F(LaunchTest, ReconcileUntracksAppsGoneFromTheGuestUnlessTheyStillShowWindows)
{
    makeSession(true);
    FakeLauncher launcher;
    guest->setWindows(500, {guestWindow(10, 500, editor)});
    launch(Order {false, editor, {}}, launcher.process());
    ASSERT_EQ(journal->shown.size(), 1u);
    // The guest no longer lists the app, but window 10 is still in the journal's shown set. The
    // first reconcile therefore keeps both the entry and the launcher.
    guest->setRunning(editor, std::nullopt);
    // tick starts asynchronous reconcile work, and the two barriers let it settle before the
    // checks.
    session->tick();
    barrier();
    barrier();
    EXPECT_EQ(session->runningBundleIDs(), std::set<std::string> {editor});
    EXPECT_TRUE(launcher.running());

    // With no host window left, the next reconcile untracks the app, ends its launcher and reports
    // usage. The 42 s advanced here is the seconds=42 in the appUsed observation.
    journal->shown.clear();
    clock->advance(std::chrono::seconds(42));
    session->tick();
    ASSERT_TRUE(spinUntil([&] { return session->runningBundleIDs().empty(); }));
    EXPECT_TRUE(launcher.wasTerminated());
    EXPECT_EQ(observed(), (std::vector<std::string> {"launched " + editor, "appUsed " + editor + " seconds=42"}));
}

TEST_F(LaunchTest, ALauncherThatEndsAsksItsGuestAppToQuit)
{
    makeSession(true);
    FakeLauncher launcher;
    launch(Order {false, editor, {}}, launcher.process());
    // Killing the launcher makes the session send quitApp for the app's pid, 500 here, as the last
    // agent message.
    launcher.kill();
    ASSERT_TRUE(agentReceived("quitApp"));
    const auto messages = backend->agent()->receivedMessages();
    EXPECT_EQ(messages.back(), ControlMessage(ControlMessage::quitApp {500}));
    // The entry stays until a reconcile sees the app gone.
    EXPECT_EQ(session->runningBundleIDs(), std::set<std::string> {editor});
}

TEST_F(LaunchTest, ALauncherReplacedForTheSamePidIsEnded)
{
    makeSession(true);
    FakeLauncher first;
    FakeLauncher second;
    launch(Order {false, editor, {}}, first.process());
    // A second launch of the same app with a new launcher terminates the first launcher and keeps
    // the second running.
    launch(Order {false, editor, {}}, second.process());
    EXPECT_TRUE(first.wasTerminated());
    EXPECT_TRUE(second.running());
    // A launch without a launcher keeps the one recorded.
    launch(Order {false, editor, {}});
    EXPECT_TRUE(second.running());
}

TEST_F(LaunchTest, TwoRequestsOfOneLauncherLeaveItAndItsAppRunning)
{
    makeSession(true);
    FakeLauncher launcher;
    launch(Order {false, editor, {}}, launcher.process());
    // Every request watches its sender anew.
    launch(Order {false, editor, {}}, LauncherProcess::watch(launcher.pid()));
    barrier();
    // Handing over a launcher for the same process sends no quitApp and leaves the app tracked.
    EXPECT_EQ(backend->agent()->count("quitApp"), 0);
    EXPECT_EQ(session->runningBundleIDs(), std::set<std::string> {editor});
    // Only its own end asks the app to quit; it was never told to end.
    launcher.kill();
    ASSERT_TRUE(agentReceived("quitApp"));
    EXPECT_FALSE(launcher.wasTerminated());
}

TEST_F(LaunchTest, ALauncherThatEndsWhileItsLaunchRunsAsksItsAppToQuit)
{
    makeSession(true);
    FakeLauncher launcher;
    // Starts are held, so the launch stays suspended at the backend start while the launcher dies.
    backend->holdStarts();
    // Kept as a task rather than awaited, so the test can act while the launch waits.
    auto launching = session->launch(Order {false, editor, {}}, kept, launcher.process(), std::nullopt, true);
    ASSERT_TRUE(spinUntil([&] { return backend->startsWaiting() == 1; }));
    // killAndWait returns only once the process has ended, so its exit is ready for the event loop
    // to deliver.
    launcher.killAndWait();
    // The end is seen by the event loop long before the launch is tracked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    backend->release();
    // After the launch completes and tracks the app, the earlier launcher end must still produce a
    // quitApp for pid 500, found anywhere among the messages.
    await(std::move(launching));
    ASSERT_TRUE(agentReceived("quitApp"));
    const auto messages = backend->agent()->receivedMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), ControlMessage(ControlMessage::quitApp {500})),
              messages.end());
}

TEST_F(LaunchTest, ActivateBringsShownWindowsForwardWithoutAskingTheAgent)
{
    makeSession(true);
    guest->setWindows(500, {guestWindow(10, 500, editor)});
    launch(Order {false, editor, {}});
    journal->calls.clear();
    // The Order's first field set to true asks for activation. The app already has window 10 shown
    // on the host, so the session only brings pid 500 forward in the journal and sends no second
    // launchApp.
    launch(Order {true, editor, {}});
    barrier();
    EXPECT_EQ(journal->calls, std::vector<std::string> {"front 500"});
    EXPECT_EQ(launchRequests().size(), 1u);

    // Without a host window, activate launches like a plain launch.
    journal->shown.clear();
    // With the shown set cleared, the activation reaches the agent, and the request count rises to
    // 2.
    launch(Order {true, editor, {}});
    EXPECT_EQ(launchRequests().size(), 2u);
}

TEST_F(LaunchTest, AWindowEventActivatesOnlyForARecentLaunchWithoutHostWindows)
{
    struct Case {
        const char* name;
        std::chrono::seconds after;
        bool alreadyShown;
        std::string call;
    };
    // With no host window, the new window 21 is shown and activated 10 s after the launch. At 40
    // s, or while window 20 is still shown, it is only shown.
    const Case cases[] = {
        {"10 s after the launch", std::chrono::seconds(10), false, "show 21 activate"},
        {"40 s after the launch", std::chrono::seconds(40), false, "show 21"},
        {"app already has a window", std::chrono::seconds(10), true, "show 21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal = std::make_shared<WindowJournal>();
        guest = std::make_shared<FakeGuest>();
        guest->setWindows(500, {guestWindow(20, 500, editor)});
        makeSession(true);
        launch(Order {false, editor, {}});
        journal->calls.clear();
        // The launch showed window 20; without it the app has no host window.
        if (!c.alreadyShown)
            journal->shown.clear();
        clock->advance(c.after);
        // A created event for window 21 of the same pid. The journal records a geometry call for
        // it before the show.
        backend->agent()->push(ControlMessage::windowEvent {WindowEvent {WindowEvent::Kind::created,
                                                                          guestWindow(21, 500, editor)}});
        // The event is handled asynchronously, so the test waits for exactly the two expected
        // journal calls.
        ASSERT_TRUE(spinUntil([&] { return journal->calls.size() == 2; }));
        EXPECT_EQ(journal->calls, (std::vector<std::string> {"geometry 21", c.call}));
    }
}

TEST_F(LaunchTest, DocumentsAreUsedOnlyFromATrustedLauncherAndInsideSharedFolders)
{
    // Relative paths are dropped, and absolute ones pass through unchanged whether inside /shared
    // or not. With either flag false, nothing is accepted.
    EXPECT_EQ(GuestSession::acceptedDocuments({"/shared/a.txt", "relative.txt", "/b.txt"}, true, true),
              (std::vector<std::filesystem::path> {"/shared/a.txt", "/b.txt"}));
    EXPECT_TRUE(GuestSession::acceptedDocuments({"/shared/a.txt"}, false, true).empty());
    EXPECT_TRUE(GuestSession::acceptedDocuments({"/shared/a.txt"}, true, false).empty());

    struct Case {
        const char* name;
        std::vector<std::string> files;
        // The outer optional says whether a resolveOutsideFiles hook is installed. The inner one
        // is the hook's answer, where an empty inner value means the hook refused.
        std::optional<std::optional<std::vector<std::filesystem::path>>> hookAnswer;
        // The openFiles expected in the single launchApp request, or none when the launch must not
        // reach the agent.
        std::optional<std::vector<std::string>> openFiles;
    };
    using Files = std::vector<std::filesystem::path>;
    // Paths under /shared become /Volumes/Shared paths in the request. In the last case the hook
    // returns two paths: /shared/copy/b.txt maps to /Volumes/Shared/copy/b.txt, and
    // /elsewhere/c.txt is dropped because it lies outside the share.
    const Case cases[] = {
        {"inside the share", {"/shared/a.txt"}, std::nullopt, std::vector<std::string> {"/Volumes/Shared/a.txt"}},
        {"outside without a hook", {"/home/a.txt"}, std::nullopt, std::nullopt},
        {"outside, the hook refuses", {"/home/a.txt"}, std::optional<Files> {}, std::nullopt},
        {"outside, the hook shares some",
         {"/shared/a.txt", "/home/b.txt"},
         std::optional<Files> {Files {"/shared/copy/b.txt", "/elsewhere/c.txt"}},
         std::vector<std::string> {"/Volumes/Shared/a.txt", "/Volumes/Shared/copy/b.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        guest = std::make_shared<FakeGuest>();
        makeSession(true);
        if (c.hookAnswer) {
            auto answer = *c.hookAnswer;
            // A hook that ignores its arguments and returns the case's answer from a coroutine.
            session->resolveOutsideFiles = [answer](Files, std::string)
                -> QCoro::Task<std::optional<Files>> { co_return answer; };
        }
        FakeLauncher launcher;
        launch(Order {false, editor, c.files}, launcher.process());
        if (c.openFiles) {
            ASSERT_EQ(launchRequests().size(), 1u);
            EXPECT_EQ(launchRequests().front().openFiles, *c.openFiles);
            EXPECT_TRUE(launcher.running());
        } else {
            // A refused document set ends the launch quietly: no launchApp, the launcher
            // terminated, and no lastError.
            barrier();
            EXPECT_TRUE(launchRequests().empty());
            EXPECT_TRUE(launcher.wasTerminated());
            EXPECT_FALSE(session->lastError());
        }
    }
}

TEST_F(LaunchTest, DroppedFilesOpenInTheirApp)
{
    makeSession(true);
    guest->setWindows(500, {guestWindow(10, 500, editor)});
    launch(Order {false, editor, {}});
    // Both this mixed drop on pid 500 and the drop on untracked pid 999 send nothing to the agent.
    journal->current->onDropFiles(500, {"/shared/dropped.txt", "/home/outside.txt"});
    journal->current->onDropFiles(999, {"/shared/untracked.txt"});
    barrier();
    // Outside files without a hook stop the open.
    EXPECT_EQ(launchRequests().size(), 1u);
    // A drop of shared files only becomes a second launchApp carrying the mapped path.
    journal->current->onDropFiles(500, {"/shared/dropped.txt"});
    ASSERT_TRUE(agentReceived("launchApp", 2));
    EXPECT_EQ(launchRequests().back().openFiles, std::vector<std::string> {"/Volumes/Shared/dropped.txt"});
    // The open holds the session until it has the agent's answer; a test that ended first would leave it
    // suspended for good.
    EXPECT_TRUE(spinUntil([&] { return session.use_count() == 1; }));
}

TEST_F(LaunchTest, QuitByBundleID)
{
    makeSession(true);
    // Without a link: whether the app is absent.
    EXPECT_TRUE(await(session->quit(editor, std::chrono::seconds(5))));
    await(session->ensureStarted());
    // Nothing of that id tracked: done, whatever the time-out.
    EXPECT_TRUE(await(session->quit(editor, std::chrono::seconds(0))));
    EXPECT_TRUE(await(session->quit(editor, std::chrono::seconds(-1))));

    launch(Order {false, editor, {}});
    // A cooperating app quits within the time-out and is untracked.
    EXPECT_TRUE(await(session->quit(editor, std::chrono::seconds(5))));
    EXPECT_TRUE(session->runningBundleIDs().empty());

    // An app that will not quit keeps the call waiting until its time-out.
    launch(Order {false, editor, {}});
    // Every app list reports the editor again under pid 501, so the session never sees it gone. It
    // waits the full 2 s of virtual time and then returns false.
    guest->beforeListApps = [](FakeGuest& g) { g.setRunning(editor, 501); };
    const double before = clock->elapsed();
    EXPECT_FALSE(await(session->quit(editor, std::chrono::seconds(2))));
    EXPECT_NEAR(clock->elapsed() - before, 2.0, 1e-9);
    // No time to wait while the app is still tracked: not quit.
    EXPECT_FALSE(await(session->quit(editor, std::chrono::seconds(0))));
}

TEST_F(LaunchTest, StoppingEndsEveryAppAndItsLauncher)
{
    makeSession(true);
    FakeLauncher launcher;
    guest->setWindows(500, {guestWindow(10, 500, editor)});
    launch(Order {false, editor, {}}, launcher.process());
    // The app ignores the quit request: the grace time runs out.
    guest->beforeListApps = [](FakeGuest& g) { g.setRunning(editor, 500); };
    // With a 3 s grace time and an app that keeps running, the stop takes exactly 3.0 s of virtual
    // time. It then drops every app, terminates the launcher and stops the backend once.
    await(session->stop(std::chrono::seconds(3)));
    EXPECT_TRUE(session->runningBundleIDs().empty());
    EXPECT_TRUE(launcher.wasTerminated());
    EXPECT_EQ(backend->stops, 1);
    EXPECT_NEAR(clock->elapsed(), 3.0, 1e-9);
}

TEST_F(LaunchTest, TheLastHostWindowClosingChecksSoonAfterWhetherTheAppQuit)
{
    makeSession(true);
    guest->setWindows(500, {guestWindow(10, 500, editor)});
    launch(Order {false, editor, {}});
    guest->setRunning(editor, std::nullopt);
    journal->shown.clear();
    const double before = clock->elapsed();
    // Closing the last host window of pid 500 schedules a check 1.5 s later. The guest no longer
    // lists the app by then, so the check untracks it.
    journal->current->onLastWindowClosed(500);
    ASSERT_TRUE(spinUntil([&] { return session->runningBundleIDs().empty(); }));
    EXPECT_NEAR(clock->elapsed() - before, 1.5, 1e-9);
    // An untracked pid starts nothing.
    const int lists = backend->agent()->count("listApps");
    journal->current->onLastWindowClosed(999);
    barrier();
    EXPECT_EQ(backend->agent()->count("listApps"), lists);
}

} // namespace
} // namespace amb::test
