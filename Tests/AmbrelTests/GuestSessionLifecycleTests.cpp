/*
 * Drives GuestSession's lifecycle against a fake backend: start, stop, suspend, reconnect after
 * link loss, backend swaps and idle suspend. Tests hold the backend at a start, stop or suspend so
 * that a second call arrives while the first waits. They then release it and check whether the
 * calls were merged or run one after the other, by counting backend starts, stops and suspends and
 * reading phase, isAsleep, lastError, the status texts and the observations. Gate and startInto
 * keep a coroutine running in the background for inspection later, and the virtual clock with tick
 * drives the idle-suspend rules.
 */
#include "SessionFixture.h"

#include "AmbCore/Support/Localization.h"
#include "AmbStream/Agent/AgentLink.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace amb::test {
namespace {

using Phase = GuestSession::Phase;

// Something a test keeps a coroutine waiting on until it says so.
class Gate {
public:
    // Completes at once when the gate is already open. Otherwise it stores the waiting coroutine
    // for open to resume, and only one handle is kept.
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->open_; }
        void await_suspend(std::coroutine_handle<> waiting) { gate->waiting_ = waiting; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter {this}; }
    // The gate is marked open first, so a wait that comes later does not suspend. The handle is
    // taken out with exchange, leaving null, so it is resumed at most once.
    void open()
    {
        open_ = true;
        if (auto waiting = std::exchange(waiting_, nullptr))
            waiting.resume();
    }

private:
    bool open_ = false;
    std::coroutine_handle<> waiting_;
};

// The outcome of one ensureStarted call collected in the background: the link or the exception
// text, with done set last in either case.
struct StartResult {
    bool done = false;
    std::shared_ptr<AgentLink> link;
    std::string error;
};

// QCoro tasks start eagerly, so calling this runs ensureStarted up to its first suspension and
// returns. The result is shared so it outlives the caller's statement.
QCoro::Task<void> startInto(std::shared_ptr<GuestSession> session, std::shared_ptr<StartResult> result)
{
    // std::exception is caught so that a failed start is recorded rather than lost in a task
    // nobody awaits.
    try {
        result->link = co_await session->ensureStarted();
    } catch (const std::exception& error) {
        result->error = error.what();
    }
    result->done = true;
}

class LifecycleTest : public SessionFixture {};

TEST_F(LifecycleTest, ConcurrentStartsShareOneBackendStartAndItsOutcome)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing start" : "good start");
        makeSession(true);
        // Held starts keep the first call waiting inside the backend, so the second one arrives
        // during the starting phase.
        backend->holdStarts();
        backend->failStart = fails;
        auto first = std::make_shared<StartResult>();
        auto second = std::make_shared<StartResult>();
        startInto(session, first);
        ASSERT_TRUE(spinUntil([&] { return backend->startsWaiting() == 1; }));
        startInto(session, second);
        EXPECT_EQ(session->phase(), Phase::starting);
        backend->release();
        ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
        EXPECT_EQ(backend->starts, 1);
        // Both callers get the same link or the same error from the one start.
        EXPECT_EQ(first->link, second->link);
        EXPECT_EQ(first->error, second->error);
        if (fails) {
            EXPECT_EQ(first->error, "the fake guest would not boot");
            EXPECT_EQ(session->phase(), Phase::stopped);
            EXPECT_EQ(session->lastError(), "the fake guest would not boot");
        } else {
            EXPECT_NE(first->link, nullptr);
            EXPECT_EQ(session->phase(), Phase::running);
            // A live link is handed out again without another start.
            EXPECT_EQ(await(session->ensureStarted()), first->link);
            EXPECT_EQ(backend->starts, 1);
        }
    }
}

TEST_F(LifecycleTest, StatusTextsOfEveryFlow)
{
    struct Case {
        const char* name;
        bool simulation;
        std::function<void(LifecycleTest&)> run;
        std::vector<std::string> statuses;
    };
    // Each case lists every status the session showed from creation on. The simulation flag
    // changes the starting and running texts.
    const Case cases[] = {
        {"simulated start and stop", true,
         [](LifecycleTest& t) {
             await(t.session->ensureStarted());
             await(t.session->stop(std::chrono::seconds(3)));
         },
         {"Virtual Mac not running", "Starting the simulated virtual Mac…", "Booting the fake guest",
          "Virtual Mac running (Simulation)", "Stopping the virtual Mac…", "Virtual Mac stopped"}},
        {"virtual Mac start and sleep", false,
         [](LifecycleTest& t) {
             await(t.session->ensureStarted());
             await(t.session->suspend());
         },
         {"Virtual Mac not running", "Starting the virtual Mac…", "Booting the fake guest", "Virtual Mac running",
          "Putting the virtual Mac to sleep…", "Virtual Mac asleep"}},
        {"failed sleep", false,
         [](LifecycleTest& t) {
             await(t.session->ensureStarted());
             t.backend->failSuspend = true;
             await(t.session->suspend());
         },
         {"Virtual Mac not running", "Starting the virtual Mac…", "Booting the fake guest", "Virtual Mac running",
          "Putting the virtual Mac to sleep…", "Could not put the virtual Mac to sleep"}},
        {"failed start", false,
         [](LifecycleTest& t) {
             t.backend->failStart = true;
             EXPECT_THROW(await(t.session->ensureStarted()), std::runtime_error);
         },
         {"Virtual Mac not running", "Starting the virtual Mac…", "Booting the fake guest",
          "The virtual Mac didn’t start"}},
        {"agent lost while the virtual Mac runs", false,
         [](LifecycleTest& t) {
             await(t.session->ensureStarted());
             // On a virtual Mac, link loss starts the guest again. Starts are held so the
             // reconnect can be seen waiting before it is released.
             t.backend->holdStarts();
             t.backend->agent()->close();
             ASSERT_TRUE(spinUntil([&] { return t.backend->startsWaiting() == 1; }));
             t.backend->release();
             ASSERT_TRUE(spinUntil([&] { return t.session->phase() == Phase::running; }));
         },
         {"Virtual Mac not running", "Starting the virtual Mac…", "Booting the fake guest", "Virtual Mac running",
          "Reconnecting to the virtual Mac…", "Starting the virtual Mac…", "Booting the fake guest",
          "Virtual Mac running"}},
        {"agent lost in Simulation", true,
         [](LifecycleTest& t) {
             // In simulation, link loss stops the session instead, and no reconnect texts appear.
             await(t.session->ensureStarted());
             t.backend->agent()->close();
             ASSERT_TRUE(spinUntil([&] { return t.session->phase() == Phase::stopped; }));
         },
         {"Virtual Mac not running", "Starting the simulated virtual Mac…", "Booting the fake guest",
          "Virtual Mac running (Simulation)", "Virtual Mac stopped"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        makeSession(c.simulation);
        c.run(*this);
        EXPECT_EQ(statuses, c.statuses);
    }
}

TEST_F(LifecycleTest, StatusTextsAreTranslated)
{
    // The language is set before the session is made, so its first status is German. English is
    // restored before the check, so a failing expectation does not leave German set for later
    // tests.
    Localization::setLanguage("de");
    makeSession(true);
    const auto status = session->status();
    Localization::setLanguage("en");
    EXPECT_EQ(status, "Virtueller Mac läuft nicht");
}

TEST_F(LifecycleTest, OneTransitionAtATime)
{
    struct Case {
        // holdStop chooses whether the held first call is a stop or a suspend. The other fields
        // are the expected backend counts and the final sleep state.
        const char* name;
        bool holdStop;
        int suspends;
        int stops;
        bool asleep;
    };
    // The second call arrives while the first waits at the backend.
    const Case cases[] = {
        {"suspend during a stop joins the stop", true, 0, 1, false},
        {"stop during a suspend finds the guest asleep and does nothing", false, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(false);
        backend->holdStarts();
        (c.holdStop ? backend->holdStops : backend->holdSuspends) = true;
        bool firstDone = false;
        bool secondDone = false;
        auto first = c.holdStop ? session->stop(std::chrono::seconds(3)) : session->suspend();
        [](QCoro::Task<void> task, bool& done) -> QCoro::Task<void> {
            co_await std::move(task);
            done = true;
        }(std::move(first), firstDone);
        ASSERT_TRUE(spinUntil([&] { return backend->startsWaiting() == 1; }));
        auto second = c.holdStop ? session->suspend() : session->stop(std::chrono::seconds(3));
        [](QCoro::Task<void> task, bool& done) -> QCoro::Task<void> {
            co_await std::move(task);
            done = true;
        }(std::move(second), secondDone);
        backend->release();
        ASSERT_TRUE(spinUntil([&] { return firstDone && secondDone; }));
        EXPECT_EQ(backend->suspends, c.suspends);
        EXPECT_EQ(backend->stops, c.stops);
        EXPECT_EQ(session->phase(), Phase::stopped);
        EXPECT_EQ(session->isAsleep(), c.asleep);
        // Reset so that the next case starts without a held stop or suspend.
        backend->holdStops = false;
        backend->holdSuspends = false;
    }
}

TEST_F(LifecycleTest, AStopDuringAStartWaitsForItThenStops)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing start" : "good start");
        statuses.clear();
        makeSession(false);
        backend->holdStarts();
        backend->failStart = fails;
        auto started = std::make_shared<StartResult>();
        startInto(session, started);
        ASSERT_TRUE(spinUntil([&] { return backend->startsWaiting() == 1; }));
        bool stopped = false;
        [](QCoro::Task<void> task, bool& done) -> QCoro::Task<void> {
            co_await std::move(task);
            done = true;
        }(session->stop(std::chrono::seconds(3)), stopped);
        EXPECT_EQ(session->phase(), Phase::starting);
        backend->release();
        ASSERT_TRUE(spinUntil([&] { return started->done && stopped; }));
        EXPECT_EQ(session->phase(), Phase::stopped);
        // Once both finish, the backend is not running and the link is dropped, whether the start
        // failed or succeeded.
        EXPECT_FALSE(backend->isRunning());
        EXPECT_EQ(session->link(), nullptr);
        if (fails) {
            // Nothing runs after a failed start, so there is nothing to stop.
            EXPECT_EQ(backend->stops, 0);
            EXPECT_EQ(statuses.back(), "The virtual Mac didn’t start");
        } else {
            EXPECT_NE(started->link, nullptr);
            EXPECT_EQ(backend->stops, 1);
            EXPECT_EQ(statuses, (std::vector<std::string> {"Virtual Mac not running", "Starting the virtual Mac…",
                                                           "Booting the fake guest", "Virtual Mac running",
                                                           "Stopping the virtual Mac…", "Virtual Mac stopped"}));
        }
    }
}

TEST_F(LifecycleTest, AStartWaitsForASuspendInFlightThenResumes)
{
    start(false);
    backend->holdStarts();
    backend->holdSuspends = true;
    bool slept = false;
    [](std::shared_ptr<GuestSession> s, bool& done) -> QCoro::Task<void> {
        co_await s->suspend();
        done = true;
    }(session, slept);
    ASSERT_TRUE(spinUntil([&] { return backend->startsWaiting() == 1; }));
    auto result = std::make_shared<StartResult>();
    startInto(session, result);
    backend->holdSuspends = false;
    backend->release();
    ASSERT_TRUE(spinUntil([&] { return slept && result->done; }));
    // Two starts: one from start(false) and the one that waited for the suspend and resumed the
    // guest.
    EXPECT_EQ(backend->starts, 2);
    EXPECT_EQ(session->phase(), Phase::running);
    EXPECT_FALSE(session->isAsleep());
    // The observations record the sleep, then the session end, then the resume with no apps, in
    // that order.
    EXPECT_EQ(observed(), (std::vector<std::string> {"slept ok=true", "sessionEnded seconds=0 windows=0 sleptOK=true",
                                                     "resumed ok=true apps=[]"}));
}

TEST_F(LifecycleTest, NothingToDoWhenStopped)
{
    makeSession(false);
    // When nothing runs, neither call reaches the backend and the status never changes.
    await(session->suspend());
    await(session->stop(std::chrono::seconds(3)));
    EXPECT_EQ(backend->suspends, 0);
    EXPECT_EQ(backend->stops, 0);
    EXPECT_EQ(statuses, std::vector<std::string> {"Virtual Mac not running"});
}

TEST_F(LifecycleTest, TheBackendChangesOnlyWhileTheGuestIsStopped)
{
    makeSession(false);
    const auto first = backend;
    const auto second = std::make_shared<FakeBackend>(true, guest);
    // A start in flight, a running guest, a stopped phase over a backend that still runs: all refuse.
    first->holdStarts();
    auto started = std::make_shared<StartResult>();
    startInto(session, started);
    ASSERT_TRUE(spinUntil([&] { return first->startsWaiting() == 1; }));
    EXPECT_THROW(session->setBackend(second), std::logic_error);
    first->release();
    ASSERT_TRUE(spinUntil([&] { return started->done; }));
    ASSERT_EQ(session->phase(), Phase::running);
    EXPECT_THROW(session->setBackend(second), std::logic_error);
    await(session->stop(std::chrono::seconds(3)));
    first->setRunning(true);
    EXPECT_THROW(session->setBackend(second), std::logic_error);
    first->setRunning(false);
    // Even while stopped, a null backend is refused and the first backend stays in place.
    EXPECT_THROW(session->setBackend(nullptr), std::logic_error);
    EXPECT_EQ(session->backend(), first);

    // Stopped: the session holds the new backend itself, and the next start runs it.
    session->setBackend(second);
    EXPECT_EQ(session->backend(), second);
    ASSERT_NE(await(session->ensureStarted()), nullptr);
    EXPECT_EQ(first->starts, 1);
    EXPECT_EQ(second->starts, 1);
    // The second backend was built with true, and after its start the status reads as Simulation.
    EXPECT_EQ(session->status(), "Virtual Mac running (Simulation)");
}

TEST_F(LifecycleTest, AStaleLinkIsIgnored)
{
    start(false);
    const auto oldAgent = backend->agent();
    await(session->suspend());
    await(session->ensureStarted());
    const auto current = session->link();
    ASSERT_NE(backend->agent(), oldAgent);
    // Counts the window managers made so far. Handling the old link's close must neither create a
    // new one nor drop the current one.
    const int managers = journal->made;
    oldAgent->close();
    // The new link still answers after the old one's end was handled.
    ASSERT_TRUE(spinUntil([&] { return oldAgent->link()->control()->connection()->isClosed(); }));
    barrier();
    EXPECT_EQ(session->link(), current);
    EXPECT_EQ(session->phase(), Phase::running);
    EXPECT_EQ(journal->made, managers);
    EXPECT_NE(journal->current, nullptr);
}

TEST_F(LifecycleTest, LinkLossEndsAppsInSimulationAndReconnectsToARunningVirtualMac)
{
    for (const bool simulation : {true, false}) {
        SCOPED_TRACE(simulation ? "Simulation" : "virtual Mac");
        observations.clear();
        journal = std::make_shared<WindowJournal>();
        guest = std::make_shared<FakeGuest>();
        start(simulation);
        guest->setWindows(500, {guestWindow(10, 500, "com.example.editor")});
        await(session->launch({false, "com.example.editor", {}}, {"com.example.editor"}, nullptr, std::nullopt, true));
        ASSERT_TRUE(journal->contains("show 10 activate"));
        journal->calls.clear();
        // The link is closed with the app tracked. In simulation the session stops and untracks
        // the app with an appUsed of 0 s. On a virtual Mac it starts the backend a second time and
        // keeps the app.
        backend->agent()->close();
        if (simulation) {
            ASSERT_TRUE(spinUntil([&] { return session->phase() == Phase::stopped; }));
            EXPECT_TRUE(session->runningBundleIDs().empty());
            EXPECT_EQ(observed().back(), "appUsed com.example.editor seconds=0");
            EXPECT_EQ(backend->starts, 1);
        } else {
            ASSERT_TRUE(spinUntil([&] { return backend->starts == 2 && session->phase() == Phase::running; }));
            EXPECT_EQ(session->runningBundleIDs(), std::set<std::string> {"com.example.editor"});
            // The app's window comes back on the new link.
            ASSERT_TRUE(spinUntil([&] { return journal->contains("show 10 activate"); }));
        }
        // In both modes, the first window call after the loss closes window 10 on the host.
        EXPECT_EQ(journal->calls.front(), "close 10");
    }
}

TEST_F(LifecycleTest, IdleSuspendOnlyWhenEnabledRunningNotBusyAndNothingInProgress)
{
    struct Case {
        const char* name;
        std::function<void(LifecycleTest&)> arrange;
        bool suspends;
    };
    // Each case runs 11 minutes of virtual time against a 10-minute setting, and only the first
    // case should suspend.
    const Case cases[] = {
        {"idle for longer than the setting", [](LifecycleTest&) {}, true},
        {"switched off by the command line", [](LifecycleTest& t) { t.session->idleSuspendEnabled = false; }, false},
        {"idle minutes 0",
         [](LifecycleTest& t) {
             // Minutes set to 0 before a suspend and restart, so the new run picks up the value.
             t.settings.idleSuspendMinutes = 0;
             await(t.session->suspend());
             await(t.session->ensureStarted());
         },
         false},
        {"a host window is open", [](LifecycleTest& t) { t.journal->shown[7] = 500; }, false},
        {"switched off in the settings while running",
         [](LifecycleTest& t) {
             // A change made while running takes effect only through settingsChanged.
             t.settings.idleSuspendMinutes = 0;
             t.session->settingsChanged();
         },
         false},
        {"lengthened in the settings while running",
         [](LifecycleTest& t) {
             // Raised to 12 minutes through settingsChanged, so the 11 minutes that pass fall
             // short of it.
             t.settings.idleSuspendMinutes = 12;
             t.session->settingsChanged();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.idleSuspendMinutes = 10;
        journal = std::make_shared<WindowJournal>();
        start(false);
        c.arrange(*this);
        const int before = backend->suspends;
        // Idle time passes only on the virtual clock, and only tick checks it.
        clock->advance(std::chrono::minutes(11));
        session->tick();
        barrier();
        // Waits out any suspend the tick started before counting suspends.
        ASSERT_TRUE(spinUntil([&] { return session->phase() != Phase::suspending; }));
        EXPECT_EQ(backend->suspends - before, c.suspends ? 1 : 0);
        EXPECT_EQ(session->isAsleep(), c.suspends);
    }
}

TEST_F(LifecycleTest, NoIdleSuspendWhileBusyOrWhileASuspendRuns)
{
    settings.idleSuspendMinutes = 10;
    start(false);
    Gate gate;
    bool done = false;
    // This work stays suspended until the gate opens, and the session counts as busy meanwhile.
    std::function<QCoro::Task<int>()> work = [&gate]() -> QCoro::Task<int> {
        co_await gate.wait();
        co_return 7;
    };
    [](std::shared_ptr<GuestSession> s, std::function<QCoro::Task<int>()> w, bool& finished) -> QCoro::Task<void> {
        // withBusy hands back the work's own value, 7.
        const int value = co_await s->withBusy<int>(w);
        EXPECT_EQ(value, 7);
        finished = true;
    }(session, work, done);
    // 11 minutes pass while the session is busy, and no suspend follows.
    clock->advance(std::chrono::minutes(11));
    session->tick();
    barrier();
    EXPECT_EQ(backend->suspends, 0);
    gate.open();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // The end of the busy work is activity: the full idle time starts again.
    clock->advance(std::chrono::minutes(9));
    session->tick();
    barrier();
    EXPECT_EQ(backend->suspends, 0);

    // The suspend is held so that a second tick arrives while the first idle suspend is in flight.
    // The final count of 1 shows that the second tick started no other.
    backend->holdStarts();
    backend->holdSuspends = true;
    clock->advance(std::chrono::minutes(2));
    session->tick();
    ASSERT_TRUE(spinUntil([&] { return backend->startsWaiting() == 1; }));
    session->tick();
    backend->holdSuspends = false;
    backend->release();
    ASSERT_TRUE(spinUntil([&] { return session->phase() == Phase::stopped; }));
    EXPECT_EQ(backend->suspends, 1);
}

TEST_F(LifecycleTest, AChangeInOpenWindowsRestartsTheIdleTime)
{
    settings.idleSuspendMinutes = 10;
    start(false);
    // A host window entry for pid 500 blocks idle suspend. Clearing it counts as a change that
    // restarts the idle time, so 1 minute later there is no suspend, and after 10 more minutes the
    // guest sleeps.
    journal->shown[7] = 500;
    clock->advance(std::chrono::minutes(11));
    session->tick();
    journal->shown.clear();
    clock->advance(std::chrono::minutes(1));
    session->tick();
    barrier();
    EXPECT_EQ(backend->suspends, 0);
    clock->advance(std::chrono::minutes(10));
    session->tick();
    ASSERT_TRUE(spinUntil([&] { return session->isAsleep(); }));
}

TEST_F(LifecycleTest, AFailedSuspendDropsTheLinkAndKeepsTheError)
{
    start(false);
    backend->failSuspend = true;
    // A failed suspend leaves the session stopped but not asleep. It keeps the backend's error,
    // has no link or window manager, and the journal records a shutdown.
    await(session->suspend());
    EXPECT_EQ(session->phase(), Phase::stopped);
    EXPECT_FALSE(session->isAsleep());
    EXPECT_EQ(session->lastError(), "the fake guest would not sleep");
    EXPECT_EQ(session->link(), nullptr);
    EXPECT_EQ(session->windows(), nullptr);
    EXPECT_TRUE(journal->contains("shutdown"));
    EXPECT_EQ(observed(), (std::vector<std::string> {"slept ok=false",
                                                     "sessionEnded seconds=0 windows=0 sleptOK=false"}));
}

TEST_F(LifecycleTest, SuspendForExitSuspendsARunningGuestOrTheBackendDirectly)
{
    start(false);
    await(session->suspendForExit());
    EXPECT_TRUE(session->isAsleep());
    EXPECT_EQ(backend->suspends, 1);

    // A fresh session whose backend already runs, so suspendForExit goes to the backend directly.
    // The failed suspend is counted, but it is not stored as lastError and the phase stays
    // stopped.
    makeSession(false);
    backend->setRunning(true);
    backend->failSuspend = true;
    await(session->suspendForExit());
    EXPECT_EQ(backend->suspends, 1);
    EXPECT_EQ(session->phase(), Phase::stopped);
    EXPECT_FALSE(session->lastError());
}

} // namespace
} // namespace amb::test
