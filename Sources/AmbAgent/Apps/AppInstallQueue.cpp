#include "AmbAgent/Apps/AppInstallQueue.h"

#include "AmbAgent/AgentConfig.h"
#include "AmbQtCore/Background.h"

namespace amb {

AppInstallQueue::AppInstallQueue(std::shared_ptr<InstallLocks> locks, AppInstaller::ToolRunner runTool)
    : locks_(std::move(locks)), runTool_(std::move(runTool))
{
}

QCoro::Task<std::string> AppInstallQueue::run(AgentConfig config, InstallRequest request)
{
    const AppInstaller installer({config.sharedDir, config.appsDir, config.prefsDir, config.supportDir, config.isSimulation},
                                 locks_, runTool_);
    auto install = [installer, request] { return installer.install(request).string(); };
    co_return co_await background(install);
}

} // namespace amb
