#pragma once

#include "AmbCore/Wire/InstallRequest.h"

#include <qcoro/qcorotask.h>

#include <string>

namespace amb {

struct AgentConfig;

// Installs kept apps from the shared folder, one install at a time. Called on the main thread.
class InstallQueue {
public:
    virtual ~InstallQueue() = default;

    // Runs the install of `request` with the folders of `config`; returns the installed app's path.
    virtual QCoro::Task<std::string> run(AgentConfig config, InstallRequest request) = 0;
};

} // namespace amb
