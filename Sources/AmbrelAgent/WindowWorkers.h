#pragma once

#include "AmbAgent/AgentConfig.h"
#include "AmbAgent/AgentWorkers.h"
#include "AmbAgent/EchoCounter.h"
#include "AmbAgent/WindowTracker.h"

namespace amb {

// Fills the window list, the window poll, the input path, window actions and the menu reader of `workers`
// from the guest's display and accessibility bus, and has the poll hand new windows to the dialog text log.
// `echo` is the counter the streams stamp on their frames; `streams` are the stream manager's reactions to
// window changes; `bundles` names the running apps' bundles. Without a display nothing is filled.
void addWindowWorkers(AgentWorkers& workers, const AgentConfig& config, std::shared_ptr<EchoCounter> echo,
                      WindowTracker::Reactions streams = {}, ServerWindowList::RunningBundles bundles = {});

} // namespace amb
