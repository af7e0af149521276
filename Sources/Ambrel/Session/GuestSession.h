#pragma once

#include "AmbCore/Model/AmbrelSettings.h"
#include "AmbCore/Wire/AgentStatus.h"
#include "Ambrel/Session/LaunchOrder.h"
#include "Ambrel/Session/LauncherProcess.h"
#include "Ambrel/Session/Observation.h"
#include "Ambrel/Session/SessionEnvironment.h"
#include "Ambrel/Session/StagedApp.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <chrono>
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

// The host side of the running guest, for the whole life of the application: starts or resumes the guest
// through its backend, holds the current agent link and its window manager, launches kept apps and tracks
// them until they end, idles the guest and stops it. Lives on the Qt main thread; every member runs there.
// Flows are coroutines: one start at a time (later callers await the same one), and one suspend or stop at a
// time, which every start, suspend and stop awaits first.
class GuestSession : public QObject, public std::enable_shared_from_this<GuestSession> {
    Q_OBJECT
    struct Key;
    // The state and the flow steps behind the members below, in GuestSessionPrivate.h.
    struct Private;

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
    GuestSession(std::shared_ptr<GuestBackend> backend, SettingsProvider settings, bool asleep,
                 Environment environment, Key);
    ~GuestSession() override;

    // Published state.
    const std::string& status() const { return status_; }
    Phase phase() const { return phase_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    bool isAsleep() const { return isAsleep_; }
    const std::set<std::string>& runningBundleIDs() const;
    bool isRunning() const { return phase_ == Phase::running || phase_ == Phase::reconnecting; }
    // The user closed the error: the next failure is news again, even with the same text.
    void clearLastError();

    std::shared_ptr<GuestBackend> backend() const;
    // Takes the backend that later starts run. Only while the guest is stopped and no start, suspend or stop is
    // under way: otherwise throws std::logic_error and keeps the backend it has.
    void setBackend(std::shared_ptr<GuestBackend> backend);
    const std::shared_ptr<AgentLink>& link() const;
    WindowManager* windows() const;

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
    QCoro::Task<T> withBusy(std::function<QCoro::Task<T>()> work)
    {
        const auto busy = busyToken();
        co_return co_await work();
    }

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
    // Forbids an idle suspend, and keeps the session, until the last copy is dropped.
    std::shared_ptr<void> busyToken();

    std::string status_;
    Phase phase_ = Phase::stopped;
    std::optional<std::string> lastError_;
    bool isAsleep_ = false;
    const std::unique_ptr<Private> d_;
};

// Ready-made texts of the session, for screens and tests.
std::string_view phaseName(GuestSession::Phase phase);

} // namespace amb
