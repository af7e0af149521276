#pragma once

#include "AmbAgent/AXSupport.h"
#include "AmbAgent/AppCatalog.h"
#include "AmbAgent/AppInstaller.h"
#include "AmbAgent/GuestLiveSettings.h"
#include "AmbAgent/InputPath.h"
#include "AmbAgent/MenuReader.h"
#include "AmbAgent/StreamManager.h"
#include "AmbAgent/WindowList.h"
#include "AmbAgent/WindowPoll.h"
#include "AmbAgent/Workspace.h"

#include <functional>
#include <memory>

namespace amb {

class ClipboardSync;

// The components that do the agent's work. A missing one makes the requests that need it fail with
// "unsupported"; the status then reports what it can without it.
struct AgentWorkers {
    std::shared_ptr<AppCatalog> catalog;
    std::shared_ptr<WindowList> windows;
    std::shared_ptr<InputPath> input;
    std::shared_ptr<AX> ax;
    std::shared_ptr<MenuReader> menus;
    std::shared_ptr<StreamManager> streams;
    std::shared_ptr<InstallQueue> installs;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<WindowPoll> windowPoll;
    std::shared_ptr<ClipboardSync> clipboard;
    std::shared_ptr<GuestLiveSettings> liveSettings;
    // Whether the agent may capture the guest's windows.
    std::function<bool()> screenRecordingGranted;
};

} // namespace amb
