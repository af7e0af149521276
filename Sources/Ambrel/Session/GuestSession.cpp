#include "Ambrel/Session/GuestSession.h"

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

struct GuestSession::Private {};

namespace {
constexpr double tickSeconds = 30.0;
constexpr auto stopPollPause = std::chrono::milliseconds(500);
} // namespace

std::string_view phaseName(GuestSession::Phase phase)
{
    static constexpr std::string_view names[] = {"stopped", "starting", "running", "reconnecting", "suspending",
                                                 "stopping"};
    return names[static_cast<int>(phase)];
}

std::shared_ptr<GuestSession> GuestSession::make(std::shared_ptr<GuestBackend> backend, SettingsProvider settings,
                                                 bool asleep, Environment environment)
{
    if (!environment.windowManagers || !environment.pasteboard)
        throw std::invalid_argument("a guest session needs a window manager factory and the host pasteboard");
    auto session = std::make_shared<GuestSession>(std::move(backend), std::move(settings), asleep,
                                                  std::move(environment), Private {});
    std::weak_ptr<GuestSession> weak = session;
    auto timers = session->environment_.timers ? session->environment_.timers : QtPollTimer::factory();
    session->idleTimer_ = timers(tickSeconds, [weak] {
        if (auto self = weak.lock())
            self->tick();
    });
    return session;
}

GuestSession::GuestSession(std::shared_ptr<GuestBackend> backend, SettingsProvider settings, bool asleep,
                           Environment environment, Private)
    : backend_(std::move(backend)), settingsProvider_(std::move(settings)), environment_(std::move(environment)),
      status_(L("Virtual Mac not running")), isAsleep_(asleep),
      idle_(settingsProvider_().idleSuspendMinutes, environment_.clock->now()),
      clipboard_(Hello::Role::host, environment_.pasteboard)
{
}

GuestSession::~GuestSession() = default;

void GuestSession::setBackend(std::shared_ptr<GuestBackend> backend)
{
    if (!backend)
        throw std::logic_error("the guest session needs a backend");
    const bool inFlight = transition_ || (starting_ && !starting_->finished());
    if (phase_ != Phase::stopped || inFlight || backend_->isRunning())
        throw std::logic_error("the guest backend changes only while the guest is stopped");
    backend_ = std::move(backend);
}

// MARK: Published state

void GuestSession::setStatus(std::string status)
{
    if (status_ == status)
        return;
    status_ = std::move(status);
    emit changed();
}

void GuestSession::setPhase(Phase phase)
{
    if (phase_ == phase)
        return;
    phase_ = phase;
    emit changed();
}

void GuestSession::setLastError(std::optional<std::string> error)
{
    if (lastError_ == error)
        return;
    lastError_ = std::move(error);
    emit changed();
}

void GuestSession::setAsleep(bool asleep)
{
    if (isAsleep_ == asleep)
        return;
    isAsleep_ = asleep;
    emit changed();
}

void GuestSession::republishRunning()
{
    if (apps_.takeBundleIDsChanged())
        emit changed();
}

// MARK: Starting

QCoro::Task<void> GuestSession::awaitTransition()
{
    // Another transition may begin while the one awaited ends.
    while (transition_) {
        auto flight = transition_;
        co_await *flight;
        if (transition_ == flight)
            break;
    }
}

QCoro::Task<std::shared_ptr<AgentLink>> GuestSession::ensureStarted()
{
    auto self = shared_from_this();
    co_await awaitTransition();
    if (link_ && !link_->control()->connection()->isClosed()) {
        // g++ 12 moves from a member named in a co_return.
        auto current = link_;
        co_return current;
    }
    if (starting_) {
        auto flight = starting_;
        co_return co_await *flight;
    }
    const bool resuming = isAsleep_;
    auto flight = SharedFlight<std::shared_ptr<AgentLink>>::start(runStart());
    if (!flight->finished())
        starting_ = flight;
    std::exception_ptr failure;
    std::shared_ptr<AgentLink> link;
    try {
        link = co_await *flight;
    } catch (...) {
        failure = std::current_exception();
    }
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
    setPhase(backend_->isRunning() ? Phase::reconnecting : Phase::stopped);
    std::rethrow_exception(failure);
}

QCoro::Task<std::shared_ptr<AgentLink>> GuestSession::runStart()
{
    auto self = shared_from_this();
    setPhase(Phase::starting);
    setAsleep(false);
    setStatus(backend_->isSimulation() ? L("Starting the simulated virtual Mac…") : L("Starting the virtual Mac…"));
    std::weak_ptr<GuestSession> weak = self;
    auto backend = backend_;
    auto start = [backend, weak] {
        return backend->start([weak](const std::string& text) {
            MainThread::post([weak, text] {
                if (auto session = weak.lock())
                    session->setStatus(text);
            });
        });
    };
    auto link = co_await background(start);
    attach(link);
    co_return link;
}

// MARK: Links

void GuestSession::attach(const std::shared_ptr<AgentLink>& link)
{
    const auto settings = settingsProvider_();
    idle_.idleMinutes = settings.idleSuspendMinutes;
    noteActivity();
    link_ = link;
    setPhase(Phase::running);
    setStatus(backend_->isSimulation() ? L("Virtual Mac running (Simulation)") : L("Virtual Mac running"));

    const bool simulation = backend_->isSimulation();
    auto manager = environment_.windowManagers(
        WindowManager::Params {link, settings.codec, simulation ? QPoint(60, 60) : QPoint(0, 0), simulation});
    if (!sessionStarted_) {
        sessionStarted_ = environment_.clock->now();
        sessionWindows_ = 0;
    }
    std::weak_ptr<GuestSession> weak = shared_from_this();
    manager->onLastWindowClosed = [weak](std::int32_t pid) {
        if (auto self = weak.lock(); self && self->apps_.find(pid))
            startDetached(self->appMayHaveQuit(pid), "check whether a guest app quit");
    };
    manager->onFirstFrame = [weak](std::int32_t pid) {
        if (auto self = weak.lock())
            self->firstFrame(pid);
    };
    manager->onDropFiles = [weak](std::int32_t pid, std::vector<std::filesystem::path> files) {
        if (auto self = weak.lock())
            startDetached(self->openDropped(std::move(files), pid), "open dropped files");
    };
    manager->onFocusGuestApp = [weak](std::int32_t) {
        auto self = weak.lock();
        if (!self)
            return;
        self->noteActivity();
        if (self->backend_->isSimulation() || !self->link_)
            return;
        // The snapshot leaves out anything the host marked private, as the clipboard sync does.
        if (auto payload = self->clipboard_.snapshotIfChanged())
            self->link_->control()->postAsync(ControlMessage::clipboard {*payload});
    };
    windows_ = std::move(manager);

    link->onEvent([weak](const ControlEnvelope& envelope) {
        MainThread::post([weak, envelope] {
            if (auto self = weak.lock())
                startDetached(self->handle(envelope), "handle a message of the agent");
        });
    });
    std::weak_ptr<AgentLink> weakLink = link;
    link->control()->setOnClose([weak, weakLink](std::exception_ptr) {
        MainThread::post([weak, weakLink] {
            if (auto self = weak.lock())
                self->linkClosed(weakLink.lock());
        });
    });

    apps_.resumeClocks(environment_.clock->uptime());
    for (const auto pid : apps_.pids())
        startDetached(showWindows(pid, link), "show a guest app's windows");
}

void GuestSession::closeAllWindows()
{
    if (!windows_)
        return;
    for (const auto id : windows_->windowIDs())
        windows_->close(id, false, false);
}

void GuestSession::shutDownWindows()
{
    if (windows_) {
        windows_->shutdown();
        windows_.reset();
    }
    if (link_) {
        link_->invalidate();
        link_.reset();
    }
}

void GuestSession::linkClosed(const std::shared_ptr<AgentLink>& link)
{
    if (!link || link != link_)
        return;
    closeAllWindows();
    shutDownWindows();
    if (phase_ == Phase::stopping || phase_ == Phase::suspending)
        return;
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

QCoro::Task<void> GuestSession::suspend()
{
    auto self = shared_from_this();
    if (transition_) {
        co_await awaitTransition();
        co_return;
    }
    if (!isRunning())
        co_return;
    auto flight = SharedFlight<bool>::start(runSuspend());
    if (!flight->finished())
        transition_ = flight;
    co_await *flight;
    if (transition_ == flight)
        transition_.reset();
}

QCoro::Task<bool> GuestSession::runSuspend()
{
    auto self = shared_from_this();
    setPhase(Phase::suspending);
    setStatus(L("Putting the virtual Mac to sleep…"));
    closeAllWindows();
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
    setPhase(Phase::stopped);
    setAsleep(ok);
    setStatus(ok ? L("Virtual Mac asleep") : L("Could not put the virtual Mac to sleep"));
    co_return true;
}

QCoro::Task<void> GuestSession::stop(std::chrono::duration<double> grace)
{
    auto self = shared_from_this();
    // The backend takes one start or stop at a time: a start in flight ends (either way) before the stop.
    for (;;) {
        co_await awaitTransition();
        auto flight = starting_;
        if (!flight || flight->finished())
            break;
        try {
            co_await *flight;
        } catch (...) {
            // The start reports its failure in the status and the last error.
        }
    }
    if (phase_ == Phase::stopped && !backend_->isRunning())
        co_return;
    auto flight = SharedFlight<bool>::start(runStop(grace));
    if (!flight->finished())
        transition_ = flight;
    co_await *flight;
    if (transition_ == flight)
        transition_.reset();
}

QCoro::Task<bool> GuestSession::runStop(std::chrono::duration<double> grace)
{
    auto self = shared_from_this();
    setPhase(Phase::stopping);
    setStatus(L("Stopping the virtual Mac…"));
    if (link_ && !apps_.empty()) {
        for (const auto pid : apps_.pids())
            post(link_, ControlMessage::quitApp {pid});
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

QCoro::Task<void> GuestSession::suspendForExit()
{
    auto self = shared_from_this();
    co_await awaitTransition();
    if (isRunning()) {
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

void GuestSession::tick()
{
    startDetached(reconcile(), "reconcile the tracked apps");
    for (auto& use : apps_.reachedTenMinutes(environment_.clock->uptime()))
        observe(Observation::appUsed {std::move(use.bundleID), use.seconds});
    noteOpenWindows();
    if (!idleSuspendEnabled || phase_ != Phase::running || busy_ != 0 || transition_)
        return;
    if (idle_.shouldSuspend(environment_.clock->now()))
        startDetached(suspend(), "idle suspend");
}

void GuestSession::settingsChanged()
{
    idle_.idleMinutes = settingsProvider_().idleSuspendMinutes;
}

void GuestSession::noteActivity()
{
    idle_.noteActivity(environment_.clock->now());
}

void GuestSession::noteOpenWindows()
{
    idle_.setOpenWindows(windows_ ? static_cast<std::int64_t>(windows_->windowCount()) : 0,
                         environment_.clock->now());
}

void GuestSession::raiseBusy()
{
    ++busy_;
    noteActivity();
}

void GuestSession::lowerBusy()
{
    --busy_;
    noteActivity();
}

// MARK: Requests

QCoro::Task<ControlMessage> GuestSession::request(std::shared_ptr<AgentLink> link, ControlMessage message,
                                                  std::chrono::duration<double> timeout)
{
    auto control = link->control();
    const auto limit = std::chrono::ceil<std::chrono::milliseconds>(timeout);
    auto work = [control, message, limit] { return control->request(message, limit); };
    co_return co_await background(work);
}

QCoro::Task<ControlMessage> GuestSession::request(std::shared_ptr<AgentLink> link, ControlMessage message)
{
    return request(std::move(link), std::move(message), environment_.requestTimeout);
}

void GuestSession::post(const std::shared_ptr<AgentLink>& link, const ControlMessage& message)
{
    link->control()->postAsync(message);
}

} // namespace amb
