#pragma once

#include "AmbAgent/AgentWorkers.h"
#include "AmbAgent/Apps/RunningBundleTable.h"

namespace amb {

// Fills the app catalog, the install queue and the workspace. Opened apps are brought to the front through
// `workers.ax`: call this once the window workers are in. The apps the workspace starts are published to
// `bundles`.
void addAppWorkers(AgentWorkers& workers, std::shared_ptr<RunningBundleTable> bundles = nullptr);

} // namespace amb
