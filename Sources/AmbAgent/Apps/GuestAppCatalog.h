#pragma once

#include "AmbAgent/AppCatalog.h"
#include "AmbAgent/Apps/AppWorkspace.h"

#include <chrono>
#include <functional>
#include <memory>

namespace amb {

// The apps of the guest's apps folder and their launch. Holds no state of its own: every listing scans the
// folder again against a fresh snapshot of the running apps. Called on the main thread.
class GuestAppCatalog final : public AppCatalog {
public:
    // Waits on the main thread's event loop.
    using Pause = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    // A document that is not there yet is looked for this often, this far apart, before it is judged.
    static constexpr int documentChecks = 20;
    static constexpr std::chrono::milliseconds documentPause {100};

    explicit GuestAppCatalog(std::shared_ptr<AppWorkspace> workspace, Pause pause = sleepOnEventLoop);

    std::vector<GuestApp> list(std::string appsDir) override;
    // Throws ControlError for a refused request and WorkspaceError when the app cannot be opened. A bundle
    // identifier is looked for in `appsDir` only: finding apps anywhere on the system would let the agent
    // start programs outside the guest's apps, so `allowSystemLookup` is not honoured on this platform.
    QCoro::Task<LaunchResult> launch(LaunchRequest request, std::string appsDir, std::vector<std::string> openRoots,
                                     std::vector<std::string> excluded, bool allowSystemLookup) override;

    static QCoro::Task<void> sleepOnEventLoop(std::chrono::milliseconds span);

private:
    std::string chooseApp(const LaunchRequest& request, const std::string& appsDir);

    std::shared_ptr<AppWorkspace> workspace_;
    Pause pause_;
};

} // namespace amb
