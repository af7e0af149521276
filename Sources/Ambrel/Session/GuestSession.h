#pragma once

#include "AmbCore/Model/AmbrelSettings.h"
#include "AmbCore/Wire/ControlEnvelope.h"
#include "AmbCore/Wire/ControlMessage.h"
#include "AmbStream/Clipboard/ClipboardSync.h"
#include "AmbVM/IdleSuspendPolicy.h"
#include "Ambrel/Session/LaunchOrder.h"
#include "Ambrel/Session/LauncherProcess.h"
#include "Ambrel/Session/Observation.h"
#include "Ambrel/Session/SessionEnvironment.h"
#include "Ambrel/Session/SharedFlight.h"
#include "Ambrel/Session/StagedApp.h"
#include "Ambrel/Session/TrackedApps.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace amb {

class AgentLink;
class GuestBackend;
class Pasteboard;

// The host side of the running guest, for the whole life of the application: starts or resumes the guest
// through its backend, holds the current agent link and its window manager, launches kept apps and tracks
// them until they end, idles the guest and stops it. Lives on the Qt main thread; every member runs there.
// Flows are coroutines: one start at a time (later callers await the same one), and one suspend or stop at a
// time, which every start, suspend and stop awaits first.
class GuestSession : public QObject, public std::enable_shared_from_this<GuestSession> {
    Q_OBJECT

public:
    enum class Phase { stopped, starting, running, reconnecting, suspending, stopping };
    enum class SetupEvent { booted, agentHello };

    using Environment = SessionEnvironment;
    using LaunchOrder = amb::LaunchOrder;
    using StagedApp = amb::StagedApp;
    using SettingsProvider = std::function<AmbrelSettings()>;
    using OutsideFilesResolver = std::function<QCoro::Task<std::optional<std::vector<std::filesystem::path>>>(
        std::vector<std::filesystem::path> files, std::string appName)>;

    static std::shared_ptr<GuestSession> make(std::shared_ptr<GuestBackend> backend, SettingsProvider settings,
                                              bool asleep, Environment environment);
    ~GuestSession() override;

    // Published state.
    const std::string& status() const { return status_; }
    Phase phase() const { return phase_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    bool isAsleep() const { return isAsleep_; }
    const std::set<std::string>& runningBundleIDs() const { return apps_.bundleIDs(); }
    bool isRunning() const { return phase_ == Phase::running || phase_ == Phase::reconnecting; }
    // The user closed the error: the next failure is news again, even with the same text.
    void clearLastError() { setLastError(std::nullopt); }

    std::shared_ptr<GuestBackend> backend() const { return backend_; }
    // Takes the backend that later starts run. Only while the guest is stopped and no start, suspend or stop is
    // under way: otherwise throws std::logic_error and keeps the backend it has.
    void setBackend(std::shared_ptr<GuestBackend> backend);
    const std::shared_ptr<AgentLink>& link() const { return link_; }
    WindowManager* windows() const { return windows_.get(); }

    bool idleSuspendEnabled = true;
    std::function<void(SetupEvent)> onSetupEvent;
    std::function<void(const Observation&)> onObservation;
    // Decides about documents outside every shared folder: usable files, or nothing to refuse.
    OutsideFilesResolver resolveOutsideFiles;

    // Lifecycle.
    QCoro::Task<std::shared_ptr<AgentLink>> ensureStarted();
    QCoro::Task<void> suspend();
    QCoro::Task<void> stop(std::chrono::duration<double> grace);
    QCoro::Task<void> suspendForExit();
    // Runs `work` while an idle suspend is forbidden; its result or error is passed on.
    template <class T>
    QCoro::Task<T> withBusy(std::function<QCoro::Task<T>()> work);

    // Apps.
    QCoro::Task<void> launch(LaunchOrder order, std::set<std::string> kept, std::shared_ptr<LauncherProcess> shim,
                             std::optional<std::string> appName, bool documentsTrusted);
    QCoro::Task<bool> quit(std::string bundleID, std::chrono::duration<double> timeout);
    static std::vector<std::filesystem::path> acceptedDocuments(const std::vector<std::string>& files,
                                                                bool hasLauncher, bool trusted);
    QCoro::Task<std::optional<std::vector<std::string>>> guestPaths(std::vector<std::filesystem::path> files,
                                                                   std::string appName);

    // Services.
    // Installs a staged app in the guest; returns the installed app's guest path.
    QCoro::Task<std::string> install(StagedApp app);
    // Boots the virtual Mac for its one-time set-up and waits for its agent; only from the stopped phase of a
    // virtual-Mac backend. Failures end up in the status and the last error.
    QCoro::Task<void> beginGuestSetup(std::optional<std::filesystem::path> guestTools,
                                      std::function<void()> showWindow);
    QCoro::Task<std::optional<AgentStatus>> agentStatus();

    // The session's periodic work, also run by its 30 s timer.
    void tick();
    // The user's settings changed: the idle time applies at once, the codec from the next link on.
    void settingsChanged();

signals:
    // Any published field changed.
    void changed();

private:
    struct Private;

public:
    GuestSession(std::shared_ptr<GuestBackend> backend, SettingsProvider settings, bool asleep,
                 Environment environment, Private);

private:
    // Published setters; each tells observers only about a real change.
    void setStatus(std::string status);
    void setPhase(Phase phase);
    void setLastError(std::optional<std::string> error);
    void setAsleep(bool asleep);
    void republishRunning();

    QCoro::Task<std::shared_ptr<AgentLink>> runStart();
    void attach(const std::shared_ptr<AgentLink>& link);
    void linkClosed(const std::shared_ptr<AgentLink>& link);
    void closeAllWindows();
    void shutDownWindows();
    QCoro::Task<void> awaitTransition();
    QCoro::Task<bool> runSuspend();
    QCoro::Task<bool> runStop(std::chrono::duration<double> grace);
    void noteActivity();
    void noteOpenWindows();
    void raiseBusy();
    void lowerBusy();
    // Raises `busy` for its own lifetime.
    class BusyScope;

    // Requests on a link's control channel, off the main thread.
    QCoro::Task<ControlMessage> request(std::shared_ptr<AgentLink> link, ControlMessage message,
                                        std::chrono::duration<double> timeout);
    QCoro::Task<ControlMessage> request(std::shared_ptr<AgentLink> link, ControlMessage message);
    static void post(const std::shared_ptr<AgentLink>& link, const ControlMessage& message);

    // Apps.
    QCoro::Task<void> runLaunch(LaunchOrder order, std::shared_ptr<LauncherProcess> shim,
                                std::optional<std::string> appName, bool documentsTrusted);
    void launchFailed(const std::string& bundleID, const std::exception_ptr& error,
                      const std::shared_ptr<LauncherProcess>& shim);
    void track(std::int32_t pid, const std::string& bundleID, std::shared_ptr<LauncherProcess> shim);
    QCoro::Task<LaunchResult> pendingLaunch(std::string bundleID, std::shared_ptr<AgentLink> link,
                                            SessionClock::Uptime until);
    QCoro::Task<int> showWindows(std::int32_t pid, std::shared_ptr<AgentLink> link);
    QCoro::Task<void> reconcile();
    void shimTerminated(pid_t pid);
    void noteAppEnded(std::int32_t pid);
    // Reports the app's use and ends its launcher.
    void appEnded(const TrackedApps::Ended& app);
    void endAllApps();
    QCoro::Task<void> appMayHaveQuit(std::int32_t pid);
    bool userLaunchedRecently(std::int32_t pid) const;
    QCoro::Task<void> openDropped(std::vector<std::filesystem::path> files, std::int32_t pid);

    // Services.
    QCoro::Task<void> handle(ControlEnvelope envelope);
    void firstFrame(std::int32_t pid);
    void endSession(std::optional<bool> sleptOK);
    void observe(Observation observation);

    std::shared_ptr<GuestBackend> backend_;
    const SettingsProvider settingsProvider_;
    const Environment environment_;

    std::string status_;
    Phase phase_ = Phase::stopped;
    std::optional<std::string> lastError_;
    bool isAsleep_ = false;

    std::shared_ptr<AgentLink> link_;
    std::unique_ptr<WindowManager> windows_;
    std::shared_ptr<SharedFlight<std::shared_ptr<AgentLink>>> starting_;
    std::shared_ptr<SharedFlight<bool>> transition_;
    IdleSuspendPolicy idle_;
    std::unique_ptr<PollTimer> idleTimer_;
    int busy_ = 0;
    ClipboardSync clipboard_;

    TrackedApps apps_;
    std::optional<Timestamp> sessionStarted_;
    std::int64_t sessionWindows_ = 0;
};

// Ready-made texts of the session, for screens and tests.
std::string_view phaseName(GuestSession::Phase phase);

class GuestSession::BusyScope {
public:
    explicit BusyScope(std::shared_ptr<GuestSession> session) : session_(std::move(session)) { session_->raiseBusy(); }
    ~BusyScope() { session_->lowerBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::shared_ptr<GuestSession> session_;
};

template <class T>
QCoro::Task<T> GuestSession::withBusy(std::function<QCoro::Task<T>()> work)
{
    const BusyScope busy(shared_from_this());
    co_return co_await work();
}

} // namespace amb
