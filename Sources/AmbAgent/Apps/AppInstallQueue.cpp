#include "AmbAgent/Apps/AppInstallQueue.h"

#include "AmbAgent/AgentConfig.h"
#include "AmbAgent/Apps/InstallError.h"
#include "AmbQtCore/Background.h"
#include "AmbQtCore/MainThread.h"

#include <coroutine>

namespace amb {
namespace {

// Waits, on the main thread and without a worker, for the bundle identifier's turn.
class Turn {
public:
    Turn(std::shared_ptr<InstallLocks> locks, std::string bundleID)
        : locks_(std::move(locks)), bundleID_(std::move(bundleID))
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        locks_->acquire(bundleID_, [waiting] { MainThread::post([waiting] { waiting.resume(); }); });
    }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<InstallLocks> locks_;
    std::string bundleID_;
};

// Ends the turn when the install is over, however it ends.
struct TurnEnd {
    std::shared_ptr<InstallLocks> locks;
    std::string bundleID;
    ~TurnEnd() { locks->release(bundleID); }
};

} // namespace

AppInstallQueue::AppInstallQueue(std::shared_ptr<InstallLocks> locks, AppInstaller::ToolRunner runTool)
    : locks_(std::move(locks)), runTool_(std::move(runTool))
{
}

QCoro::Task<std::string> AppInstallQueue::run(AgentConfig config, InstallRequest request)
{
    const AppInstaller installer({config.sharedDir, config.appsDir, config.prefsDir, config.supportDir, config.isSimulation},
                                 locks_, runTool_);
    if (!AppInstaller::isValidBundleID(request.bundleID))
        throw InstallError::badBundleID(request.bundleID);
    // Installs of one app go one after the other; those that wait for their turn hold no worker meanwhile.
    Turn turn(locks_, request.bundleID);
    co_await turn;
    const TurnEnd end {locks_, request.bundleID};
    auto install = [installer, request] { return installer.installInTurn(request).string(); };
    co_return co_await background(install);
}

} // namespace amb
