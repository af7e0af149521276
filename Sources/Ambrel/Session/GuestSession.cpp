/*
 * Runs the session's public members through its private part and drives the guest's life as
 * coroutines on the main thread. Setters publish status, phase, last error and sleep state,
 * emitting `changed` only on a real change. `ensureStarted` awaits any suspend or stop, then
 * reuses a live link, joins the start in flight, or runs `runStart`, whose backend start runs in
 * the background before `attach` wires the window manager and link callbacks. `linkClosed` tears
 * the link down and either stops or reconnects. `suspend` and `stop` store their flight in
 * `transition_` so every later flow awaits it, and the 30 s `tick` reconciles apps and may suspend
 * an idle guest.
 */
#include "Ambrel/Session/GuestSessionPrivate.h"

#include "AmbCore/Support/Localization.h"
#include "AmbCore/Support/Log.h"
#include "AmbQtCore/Background.h"
#include "AmbQtCore/Detached.h"
#include "AmbQtCore/MainThread.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "AmbQtCore/QtPollTimer.h"
#include "Ambrel/Session/ErrorText.h"

#include <algorithm>
#include <stdexcept>

namespace amb {

// A private tag: only members can name it, so the public constructor that `std::make_shared` needs
// is reachable only through `make`.
struct GuestSession::Key {};

namespace {
constexpr double tickSeconds = 30.0;
// The pause between reconciles while `runStop` waits for apps to quit; a 5 s grace allows at most
// ten rounds, fewer since each reconcile takes time too.
constexpr auto stopPollPause = std::chrono::milliseconds(500);
} // namespace

std::string_view phaseName(GuestSession::Phase phase)
{
    // Indexed by the enum's value, so the order must match `Phase`'s declaration:
    // `Phase::reconnecting` is 3, giving "reconnecting".
    static constexpr std::string_view names[] = {"stopped", "starting", "running", "reconnecting", "suspending",
                                                 "stopping"};
    return names[static_cast<int>(phase)];
}

std::shared_ptr<GuestSession> GuestSession::make(std::shared_ptr<GuestBackend> backend, SettingsProvider settings,
                                                 bool asleep, Environment environment)
{
    // Both are checked before anything is built, so a bad environment throws
    // `std::invalid_argument` and no session exists.
    if (!environment.windowManagers || !environment.pasteboard)
        throw std::invalid_argument("a guest session needs a window manager factory and the host pasteboard");
    auto session = std::make_shared<GuestSession>(std::move(backend), std::move(settings), asleep,
                                                  std::move(environment), Key {});
    // The timer can only be made once the shared pointer exists, and it holds a weak pointer so it
    // never keeps the session alive; a tick after the session is gone does nothing.
    std::weak_ptr<GuestSession> weak = session;
    Private& d = *session->d_;
    // Without a timer factory in the environment, the Qt poll timer is used.
    auto timers = d.environment_.timers ? d.environment_.timers : QtPollTimer::factory();
    d.idleTimer_ = timers(tickSeconds, [weak] {
        if (auto self = weak.lock())
            self->tick();
    });
    return session;
}

GuestSession::GuestSession(std::shared_ptr<GuestBackend> backend, SettingsProvider settings, bool asleep,
                           Environment environment, Key)
    : status_(L("Virtual Mac not running")), isAsleep_(asleep),
      d_(std::make_unique<Private>(*this, std::move(backend), std::move(settings), std::move(environment)))
{
}

// Reads `settingsProvider_` and the environment's clock while building `idle_`, so both must come
// before `idle_` in Private's member order.
GuestSession::Private::Private(GuestSession& session, std::shared_ptr<GuestBackend> backend,
                               SettingsProvider settings, Environment environment)
    : q(session), backend_(std::move(backend)), settingsProvider_(std::move(settings)),
      environment_(std::move(environment)), idle_(settingsProvider_().idleSuspendMinutes, environment_.clock->now()),
      clipboard_(Hello::Role::host, environment_.pasteboard)
{
}

GuestSession::~GuestSession() = default;

// MARK: The session's members, run by its private part

const std::set<std::string>& GuestSession::runningBundleIDs() const { return d_->apps_.bundleIDs(); }
// Resetting to none makes the next error, even with the same text, a change that emits `changed`.
void GuestSession::clearLastError() { d_->setLastError(std::nullopt); }
std::shared_ptr<GuestBackend> GuestSession::backend() const { return d_->backend_; }
const std::shared_ptr<AgentLink>& GuestSession::link() const { return d_->link_; }
WindowManager* GuestSession::windows() const { return d_->windows_.get(); }

void GuestSession::setBackend(std::shared_ptr<GuestBackend> backend)
{
    if (!backend)
        throw std::logic_error("the guest session needs a backend");
    // In flight means a suspend or stop not yet done, or a start that has not finished; a stopped
    // phase alone is not enough.
    const bool inFlight = d_->transition_ || (d_->starting_ && !d_->starting_->finished());
    if (phase_ != Phase::stopped || inFlight || d_->backend_->isRunning())
        throw std::logic_error("the guest backend changes only while the guest is stopped");
    d_->backend_ = std::move(backend);
}

QCoro::Task<std::shared_ptr<AgentLink>> GuestSession::ensureStarted() { return d_->ensureStarted(); }
QCoro::Task<void> GuestSession::suspend() { return d_->suspend(); }
QCoro::Task<void> GuestSession::stop(std::chrono::duration<double> grace) { return d_->stop(grace); }
QCoro::Task<void> GuestSession::suspendForExit() { return d_->suspendForExit(); }

std::shared_ptr<void> GuestSession::busyToken()
{
    // The count rises now and falls in the deleter; the deleter's captured session pointer keeps
    // the session alive while any token copy exists.
    d_->raiseBusy();
    // The deleter runs for a null pointer too, once the last copy is gone.
    return std::shared_ptr<void>(nullptr, [self = shared_from_this()](void*) { self->d_->lowerBusy(); });
}

QCoro::Task<void> GuestSession::launch(LaunchOrder order, std::set<std::string> kept,
                                       std::shared_ptr<LauncherProcess> shim, std::optional<std::string> appName,
                                       bool documentsTrusted)
{
    return d_->launch(std::move(order), std::move(kept), std::move(shim), std::move(appName), documentsTrusted);
}

QCoro::Task<bool> GuestSession::quit(std::string bundleID, std::chrono::duration<double> timeout)
{
    return d_->quit(std::move(bundleID), timeout);
}

QCoro::Task<std::optional<std::vector<std::string>>> GuestSession::guestPaths(std::vector<std::filesystem::path> files,
                                                                              std::string appName)
{
    return d_->guestPaths(std::move(files), std::move(appName));
}

QCoro::Task<std::string> GuestSession::install(StagedApp app) { return d_->install(std::move(app)); }

QCoro::Task<void> GuestSession::beginGuestSetup(std::optional<std::filesystem::path> guestTools,
                                                std::function<void()> showWindow)
{
    return d_->beginGuestSetup(std::move(guestTools), std::move(showWindow));
}

QCoro::Task<std::optional<AgentStatus>> GuestSession::agentStatus() { return d_->agentStatus(); }
void GuestSession::tick() { d_->tick(); }

void GuestSession::settingsChanged()
{
    // Only the idle minutes are refreshed here; `attach` reads the codec when it builds the next
    // window manager.
    d_->idle_.idleMinutes = d_->settingsProvider_().idleSuspendMinutes;
}

// MARK: Published state

void GuestSession::Private::setStatus(std::string status)
{
    // Each setter compares first, so repeating the current value emits no `changed`.
    if (q.status_ == status)
        return;
    q.status_ = std::move(status);
    emit q.changed();
}

void GuestSession::Private::setPhase(Phase phase)
{
    if (q.phase_ == phase)
        return;
    q.phase_ = phase;
    emit q.changed();
}

void GuestSession::Private::setLastError(std::optional<std::string> error)
{
    if (q.lastError_ == error)
        return;
    q.lastError_ = std::move(error);
    emit q.changed();
}

void GuestSession::Private::setAsleep(bool asleep)
{
    if (q.isAsleep_ == asleep)
        return;
    q.isAsleep_ = asleep;
    emit q.changed();
}

void GuestSession::Private::republishRunning()
{
    if (apps_.takeBundleIDsChanged())
        emit q.changed();
}

GuestBackend::Progress GuestSession::Private::statusProgress()
{
    std::weak_ptr<GuestSession> weak = q.weak_from_this();
    // The backend calls this from the background work in `runStart`; the text is posted to the
    // main thread, and `this` is touched only after the weak pointer still locks.
    return [weak, this](const std::string& text) {
        MainThread::post([weak, this, text] {
            if (auto self = weak.lock())
                setStatus(text);
        });
    };
}

// MARK: Starting

QCoro::Task<void> GuestSession::Private::awaitTransition()
{
    // Another transition may begin while the one awaited ends.
    while (transition_) {
        // A copy keeps the awaited flight alive; if `transition_` still names it when it ends, its
        // owner has not reset it yet and the wait is over, otherwise a newer one is awaited in
        // turn.
        auto flight = transition_;
        co_await *flight;
        if (transition_ == flight)
            break;
    }
}

QCoro::Task<std::shared_ptr<AgentLink>> GuestSession::Private::ensureStarted()
{
    // Holds the session across every suspension point below; the same holds in each flow that
    // takes `self`.
    auto self = q.shared_from_this();
    co_await awaitTransition();
    if (link_ && !link_->control()->connection()->isClosed()) {
        // g++ 12 moves from a member named in a co_return.
        auto current = link_;
        co_return current;
    }
    // A second caller joins the start already running and gets its link or its exception.
    if (starting_) {
        auto flight = starting_;
        co_return co_await *flight;
    }
    // Read before `runStart` clears the sleep flag, to tell a resume from a cold start for the
    // observation.
    const bool resuming = q.isAsleep();
    auto flight = SharedFlight<std::shared_ptr<AgentLink>>::start(runStart());
    // A flight that finished at once is not stored, since no later caller could join it.
    if (!flight->finished())
        starting_ = flight;
    std::exception_ptr failure;
    std::shared_ptr<AgentLink> link;
    try {
        link = co_await *flight;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared only if it is still this flight, so a newer start is not forgotten.
    if (starting_ == flight)
        starting_.reset();
    if (!failure) {
        if (resuming) {
            const auto& ids = apps_.bundleIDs();
            observe(Observation::resumed {true, {ids.begin(), ids.end()}});
        }
        co_return link;
    }
    if (resuming)
        observe(Observation::resumed {false, {}});
    setLastError(errorText(failure));
    setStatus(L("The virtual Mac didn’t start"));
    // A backend still running means the guest is up without a link, so the session shows
    // reconnecting rather than stopped.
    setPhase(backend_->isRunning() ? Phase::reconnecting : Phase::stopped);
    std::rethrow_exception(failure);
}

QCoro::Task<std::shared_ptr<AgentLink>> GuestSession::Private::runStart()
{
    auto self = q.shared_from_this();
    // The phase and status change before the background start, so callers see the start at once.
    setPhase(Phase::starting);
    setAsleep(false);
    setStatus(backend_->isSimulation() ? L("Starting the simulated virtual Mac…") : L("Starting the virtual Mac…"));
    auto backend = backend_;
    auto start = [backend, progress = statusProgress()] { return backend->start(progress); };
    auto link = co_await background(start);
    attach(link);
    co_return link;
}

// MARK: Links

void GuestSession::Private::attach(const std::shared_ptr<AgentLink>& link)
{
    // Settings are read once per link: idle minutes and codec both come from this snapshot.
    const auto settings = settingsProvider_();
    idle_.idleMinutes = settings.idleSuspendMinutes;
    noteActivity();
    link_ = link;
    setPhase(Phase::running);
    setStatus(backend_->isSimulation() ? L("Virtual Mac running (Simulation)") : L("Virtual Mac running"));

    const bool simulation = backend_->isSimulation();
    // A simulated guest's windows are placed 60 points in from the corner.
    auto manager = environment_.windowManagers(
        WindowManager::Params {link, settings.codec, simulation ? QPoint(60, 60) : QPoint(0, 0), simulation});
    // Only the first attach since the start time was last cleared records it and zeroes the window
    // count, so a reconnect continues the same session.
    if (!sessionStarted_) {
        sessionStarted_ = environment_.clock->now();
        sessionWindows_ = 0;
    }
    std::weak_ptr<GuestSession> weak = q.weak_from_this();
    // Every callback captures a weak pointer beside `this`, and uses `this` only while the session
    // still locks.
    manager->onLastWindowClosed = [weak, this](std::int32_t pid) {
        if (auto self = weak.lock(); self && apps_.find(pid))
            startDetached(appMayHaveQuit(pid), "check whether a guest app quit");
    };
    manager->onFirstFrame = [weak, this](std::int32_t pid) {
        if (auto self = weak.lock())
            firstFrame(pid);
    };
    manager->onDropFiles = [weak, this](std::int32_t pid, std::vector<std::filesystem::path> files) {
        if (auto self = weak.lock())
            startDetached(openDropped(std::move(files), pid), "open dropped files");
    };
    // Focusing a guest app counts as activity and sends the host clipboard if it changed, except
    // in a simulation or without a link.
    manager->onFocusGuestApp = [weak, this](std::int32_t) {
        auto self = weak.lock();
        if (!self)
            return;
        noteActivity();
        if (backend_->isSimulation() || !link_)
            return;
        // The snapshot leaves out anything the host marked private, as the clipboard sync does.
        if (auto payload = clipboard_.snapshotIfChanged())
            link_->control()->postAsync(ControlMessage::clipboard {*payload});
    };
    windows_ = std::move(manager);

    // Agent events arrive off the main thread; each is posted there and handled as a detached
    // coroutine.
    link->onEvent([weak, this](const ControlEnvelope& envelope) {
        MainThread::post([weak, this, envelope] {
            if (auto self = weak.lock())
                startDetached(handle(envelope), "handle a message of the agent");
        });
    });
    std::weak_ptr<AgentLink> weakLink = link;
    // The link is held weakly so that `linkClosed` can ignore the close of a link that has already
    // been replaced.
    link->control()->setOnClose([weak, this, weakLink](std::exception_ptr) {
        MainThread::post([weak, this, weakLink] {
            if (auto self = weak.lock())
                linkClosed(weakLink.lock());
        });
    });

    // Clocks paused by `runSuspend` restart at the current uptime, and every tracked app gets its
    // windows shown on the new link.
    apps_.resumeClocks(environment_.clock->uptime());
    for (const auto pid : apps_.pids())
        startDetached(showWindows(pid, link), "show a guest app's windows");
}

void GuestSession::Private::closeAllWindows()
{
    if (!windows_)
        return;
    for (const auto id : windows_->windowIDs())
        windows_->close(id, false, false);
}

void GuestSession::Private::shutDownWindows()
{
    // Windows shut down before the link is invalidated, since the manager was built on that link.
    if (windows_) {
        windows_->shutdown();
        windows_.reset();
    }
    if (link_) {
        link_->invalidate();
        link_.reset();
    }
}

void GuestSession::Private::linkClosed(const std::shared_ptr<AgentLink>& link)
{
    // Ignores a null link and any link other than the current one.
    if (!link || link != link_)
        return;
    closeAllWindows();
    shutDownWindows();
    // A suspend or stop in progress finishes the teardown and sets the phase itself.
    if (q.phase() == Phase::stopping || q.phase() == Phase::suspending)
        return;
    // With no guest left to reach, every tracked app ends and the session stops; otherwise it
    // tries to reconnect.
    if (backend_->isSimulation() || !backend_->isRunning()) {
        endAllApps();
        setPhase(Phase::stopped);
        setAsleep(false);
        setStatus(L("Virtual Mac stopped"));
        return;
    }
    setPhase(Phase::reconnecting);
    setStatus(L("Reconnecting to the virtual Mac…"));
    // A failure shows in the status and the last error as well.
    startDetached(ensureStarted(), "reconnect to the virtual Mac");
}

// MARK: Suspending and stopping

QCoro::Task<void> GuestSession::Private::suspend()
{
    auto self = q.shared_from_this();
    // A suspend asked for during another transition only waits for it and does not suspend
    // afterwards.
    if (transition_) {
        co_await awaitTransition();
        co_return;
    }
    // Only a running or reconnecting guest is suspended.
    if (!q.isRunning())
        co_return;
    auto flight = SharedFlight<bool>::start(runSuspend());
    if (!flight->finished())
        transition_ = flight;
    co_await *flight;
    if (transition_ == flight)
        transition_.reset();
}

QCoro::Task<bool> GuestSession::Private::runSuspend()
{
    auto self = q.shared_from_this();
    setPhase(Phase::suspending);
    setStatus(L("Putting the virtual Mac to sleep…"));
    closeAllWindows();
    // App clocks pause at the current uptime so sleep time does not count as use.
    apps_.pauseClocks(environment_.clock->uptime());
    bool ok = true;
    try {
        auto backend = backend_;
        auto work = [backend] { backend->suspend(); };
        co_await background(work);
    } catch (...) {
        ok = false;
        setLastError(errorText(std::current_exception()));
    }
    observe(Observation::slept {ok});
    endSession(ok);
    shutDownWindows();
    // The phase is stopped either way; only a successful suspend marks the guest asleep.
    setPhase(Phase::stopped);
    setAsleep(ok);
    setStatus(ok ? L("Virtual Mac asleep") : L("Could not put the virtual Mac to sleep"));
    // The value is unused; the flight only needs a result type.
    co_return true;
}

QCoro::Task<void> GuestSession::Private::stop(std::chrono::duration<double> grace)
{
    auto self = q.shared_from_this();
    // The backend takes one start or stop at a time: a start in flight ends (either way) before the stop.
    for (;;) {
        co_await awaitTransition();
        // A start finished or absent ends the wait; otherwise it is awaited and the loop checks
        // again for a transition that began meanwhile.
        auto flight = starting_;
        if (!flight || flight->finished())
            break;
        try {
            co_await *flight;
        } catch (...) {
            // The start reports its failure in the status and the last error.
        }
    }
    // Nothing to do when the phase is stopped and the backend is down too.
    if (q.phase() == Phase::stopped && !backend_->isRunning())
        co_return;
    auto flight = SharedFlight<bool>::start(runStop(grace));
    if (!flight->finished())
        transition_ = flight;
    co_await *flight;
    if (transition_ == flight)
        transition_.reset();
}

QCoro::Task<bool> GuestSession::Private::runStop(std::chrono::duration<double> grace)
{
    auto self = q.shared_from_this();
    setPhase(Phase::stopping);
    setStatus(L("Stopping the virtual Mac…"));
    if (link_ && !apps_.empty()) {
        for (const auto pid : apps_.pids())
            post(link_, ControlMessage::quitApp {pid});
        // For a grace of 10 s, apps get about ten seconds to quit before the backend stops anyway.
        const auto deadline =
            environment_.clock->now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(grace);
        while (environment_.clock->now() < deadline) {
            co_await reconcile();
            if (apps_.empty())
                break;
            co_await environment_.clock->sleep(stopPollPause);
        }
    }
    closeAllWindows();
    auto backend = backend_;
    auto work = [backend] { backend->stop(); };
    co_await background(work);
    endSession(std::nullopt);
    shutDownWindows();
    endAllApps();
    setPhase(Phase::stopped);
    setAsleep(false);
    setStatus(L("Virtual Mac stopped"));
    co_return true;
}

QCoro::Task<void> GuestSession::Private::suspendForExit()
{
    auto self = q.shared_from_this();
    co_await awaitTransition();
    // A running session gets a normal suspend; otherwise a backend still up is suspended directly
    // without touching the published state.
    if (q.isRunning()) {
        co_await suspend();
        co_return;
    }
    if (backend_->isRunning()) {
        try {
            auto backend = backend_;
            auto work = [backend] { backend->suspend(); };
            co_await background(work);
        } catch (...) {
            // Leaving the program is never held up by a guest that would not sleep.
        }
    }
}

// MARK: Tick and activity

void GuestSession::Private::tick()
{
    startDetached(reconcile(), "reconcile the tracked apps");
    // Each app that reached ten minutes of use is reported once through an observation.
    for (auto& use : apps_.reachedTenMinutes(environment_.clock->uptime()))
        observe(Observation::appUsed {std::move(use.bundleID), use.seconds});
    noteOpenWindows();
    // An idle suspend needs the setting on, a running phase, no busy token and no transition in
    // flight.
    if (!q.idleSuspendEnabled || q.phase() != Phase::running || busy_ != 0 || transition_)
        return;
    if (idle_.shouldSuspend(environment_.clock->now()))
        startDetached(suspend(), "idle suspend");
}

void GuestSession::Private::noteActivity()
{
    idle_.noteActivity(environment_.clock->now());
}

void GuestSession::Private::noteOpenWindows()
{
    // Without a window manager the open window count is zero.
    idle_.setOpenWindows(windows_ ? static_cast<std::int64_t>(windows_->windowCount()) : 0,
                         environment_.clock->now());
}

void GuestSession::Private::raiseBusy()
{
    ++busy_;
    noteActivity();
}

void GuestSession::Private::lowerBusy()
{
    --busy_;
    noteActivity();
}

// MARK: Requests

QCoro::Task<ControlMessage> GuestSession::Private::request(std::shared_ptr<AgentLink> link, ControlMessage message,
                                                           std::chrono::duration<double> timeout)
{
    auto control = link->control();
    // Rounds up, so a timeout of 0.0004 s becomes 1 ms rather than zero.
    const auto limit = std::chrono::ceil<std::chrono::milliseconds>(timeout);
    auto work = [control, message, limit] { return control->request(message, limit); };
    co_return co_await background(work);
}

QCoro::Task<ControlMessage> GuestSession::Private::request(std::shared_ptr<AgentLink> link, ControlMessage message)
{
    // Requests without a timeout use the environment's default.
    return request(std::move(link), std::move(message), environment_.requestTimeout);
}

void GuestSession::Private::post(const std::shared_ptr<AgentLink>& link, const ControlMessage& message)
{
    // Fire and forget: no reply is awaited and nothing comes back.
    link->control()->postAsync(message);
}

} // namespace amb
