// Included only by the guest session's own files.
#pragma once

#include "AmbCore/Wire/ControlEnvelope.h"
#include "AmbCore/Wire/ControlMessage.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "AmbStream/Clipboard/ClipboardSync.h"
#include "AmbVM/IdleSuspendPolicy.h"
#include "Ambrel/Session/GuestSession.h"
#include "Ambrel/Session/SharedFlight.h"
#include "Ambrel/Session/TrackedApps.h"

#include <exception>

namespace amb {

// Everything of the session but its published fields, owned by the session for its whole life: a live session
// means a live `Private`, so callbacks that hold the session weakly use `this` while they hold it locked. Every
// coroutine here first takes `self`, the session, and so keeps both alive until it ends.
struct GuestSession::Private {
    Private(GuestSession& session, std::shared_ptr<GuestBackend> backend, SettingsProvider settings,
            Environment environment);

    // Published setters; each tells observers only about a real change.
    void setStatus(std::string status);
    void setPhase(Phase phase);
    void setLastError(std::optional<std::string> error);
    void setAsleep(bool asleep);
    void republishRunning();
    // Backend progress, from any thread, as the status.
    GuestBackend::Progress statusProgress();

    // Lifecycle.
    QCoro::Task<std::shared_ptr<AgentLink>> ensureStarted();
    QCoro::Task<std::shared_ptr<AgentLink>> runStart();
    void attach(const std::shared_ptr<AgentLink>& link);
    void linkClosed(const std::shared_ptr<AgentLink>& link);
    void closeAllWindows();
    void shutDownWindows();
    QCoro::Task<void> awaitTransition();
    QCoro::Task<void> suspend();
    QCoro::Task<bool> runSuspend();
    QCoro::Task<void> stop(std::chrono::duration<double> grace);
    QCoro::Task<bool> runStop(std::chrono::duration<double> grace);
    QCoro::Task<void> suspendForExit();
    void tick();
    void noteActivity();
    void noteOpenWindows();
    void raiseBusy();
    void lowerBusy();

    // Requests on a link's control channel, off the main thread.
    QCoro::Task<ControlMessage> request(std::shared_ptr<AgentLink> link, ControlMessage message,
                                        std::chrono::duration<double> timeout);
    QCoro::Task<ControlMessage> request(std::shared_ptr<AgentLink> link, ControlMessage message);
    static void post(const std::shared_ptr<AgentLink>& link, const ControlMessage& message);

    // Apps.
    QCoro::Task<void> launch(LaunchOrder order, std::set<std::string> kept, std::shared_ptr<LauncherProcess> shim,
                             std::optional<std::string> appName, bool documentsTrusted);
    QCoro::Task<void> runLaunch(LaunchOrder order, std::shared_ptr<LauncherProcess> shim,
                                std::optional<std::string> appName, bool documentsTrusted);
    void launchFailed(const std::string& bundleID, const std::exception_ptr& error,
                      const std::shared_ptr<LauncherProcess>& shim);
    QCoro::Task<std::optional<std::vector<std::string>>> guestPaths(std::vector<std::filesystem::path> files,
                                                                    std::string appName);
    void track(std::int32_t pid, const std::string& bundleID, std::shared_ptr<LauncherProcess> shim);
    QCoro::Task<LaunchResult> pendingLaunch(std::string bundleID, std::shared_ptr<AgentLink> link,
                                            SessionClock::Uptime until);
    QCoro::Task<int> showWindows(std::int32_t pid, std::shared_ptr<AgentLink> link);
    QCoro::Task<void> reconcile();
    void shimTerminated(pid_t pid);
    QCoro::Task<bool> quit(std::string bundleID, std::chrono::duration<double> timeout);
    void noteAppEnded(std::int32_t pid);
    // Reports the app's use and ends its launcher.
    void appEnded(const TrackedApps::Ended& app);
    void endAllApps();
    QCoro::Task<void> appMayHaveQuit(std::int32_t pid);
    bool userLaunchedRecently(std::int32_t pid) const;
    QCoro::Task<void> openDropped(std::vector<std::filesystem::path> files, std::int32_t pid);

    // Services.
    QCoro::Task<std::string> install(StagedApp app);
    QCoro::Task<void> beginGuestSetup(std::optional<std::filesystem::path> guestTools,
                                      std::function<void()> showWindow);
    QCoro::Task<std::optional<AgentStatus>> agentStatus();
    QCoro::Task<void> handle(ControlEnvelope envelope);
    void firstFrame(std::int32_t pid);
    void endSession(std::optional<bool> sleptOK);
    void observe(Observation observation);

    GuestSession& q;
    std::shared_ptr<GuestBackend> backend_;
    const SettingsProvider settingsProvider_;
    const Environment environment_;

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

} // namespace amb
