#pragma once

#include "AmbAgent/AgentWorkers.h"

namespace amb {

// Fills the app catalog, the install queue and the workspace. Opened apps are brought to the front through
// `workers.ax`: call this once the window workers are in.
void addAppWorkers(AgentWorkers& workers);

} // namespace amb
