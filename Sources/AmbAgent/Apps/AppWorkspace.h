#pragma once

#include "AmbAgent/Workspace.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// One running application as the workspace sees it.
struct RunningApp {
    std::int32_t pid = 0;
    // The app bundle it runs from; absent for a process that is no app.
    std::optional<std::string> bundlePath;
    std::optional<std::string> bundleID;

    bool operator==(const RunningApp&) const = default;
};

// The guest's running applications, and opening apps with documents. Called on the main thread.
class AppWorkspace : public Workspace {
public:
    // A fresh snapshot, in process-id order.
    virtual std::vector<RunningApp> runningApplications() = 0;
    // Starts the app at `appPath` with the documents and brings it to the front; an app that already runs
    // from that bundle is brought to the front and answered instead. Throws WorkspaceError.
    virtual QCoro::Task<RunningApp> open(std::string appPath, std::vector<std::string> documents) = 0;
};

} // namespace amb
