#pragma once

#include "AmbAgent/AppInstaller.h"
#include "AmbAgent/Apps/AppInstaller.h"

#include <memory>

namespace amb {

// Runs each install on a worker, so that the main thread serves other requests meanwhile. Installs of one
// bundle identifier go one after the other (through the shared locks); installs of different apps run side
// by side.
class AppInstallQueue final : public InstallQueue {
public:
    explicit AppInstallQueue(std::shared_ptr<InstallLocks> locks = std::make_shared<InstallLocks>(),
                             AppInstaller::ToolRunner runTool = AppInstaller::toolUnavailable);

    // Throws what the installer throws.
    QCoro::Task<std::string> run(AgentConfig config, InstallRequest request) override;

private:
    const std::shared_ptr<InstallLocks> locks_;
    const AppInstaller::ToolRunner runTool_;
};

} // namespace amb
