#include "AmbAgent/Apps/AppInstallQueue.h"

#include "AmbAgent/AgentConfig.h"
#include "AmbAgent/Apps/InstallError.h"
#include "AmbQtCore/Background.h"

#include <coroutine>
#include <exception>

namespace amb {
namespace {

// Runs one install on a worker once its bundle identifier's turn is free. Waiting for the turn holds no worker:
// the install that ends hands the turn over from its own worker, so no thread, the main one included, has to
// step in. Its state sits behind a pointer, since the awaitable may be copied.
class InstallInTurn {
public:
    InstallInTurn(std::shared_ptr<InstallLocks> locks, AppInstaller installer, InstallRequest request)
        : state_(std::make_shared<State>(State {std::move(locks), std::move(installer), std::move(request), {}, {}}))
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiting) const
    {
        auto start = [state = state_, waiting] {
            detail::runInBackground(
                [state] {
                    try {
                        state->path = state->installer.installInTurn(state->request).string();
                    } catch (...) {
                        state->error = std::current_exception();
                    }
                    state->locks->release(state->request.bundleID);
                },
                [waiting] { waiting.resume(); });
        };
        if (state_->locks->acquire(state_->request.bundleID, start))
            start();
    }

    std::string await_resume() const
    {
        if (state_->error)
            std::rethrow_exception(state_->error);
        return state_->path;
    }

private:
    struct State {
        std::shared_ptr<InstallLocks> locks;
        AppInstaller installer;
        InstallRequest request;
        std::string path;
        std::exception_ptr error;
    };
    std::shared_ptr<State> state_;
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
    InstallInTurn install(locks_, installer, request);
    co_return co_await install;
}

} // namespace amb
