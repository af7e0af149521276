#pragma once

#include "AmbAgent/AXSupport.h"
#include "AmbAgent/Apps/AppWorkspace.h"
#include "AmbAgent/Apps/RunningBundleTable.h"
#include "AmbAgent/Apps/WindowActivation.h"
#include "AmbCore/Support/ChildProcess.h"
#include "AmbCore/Support/Log.h"

#include <map>
#include <memory>

namespace amb {

// The guest's apps as processes of this machine. A running app is a process whose executable lies in
// "<X>.app/Contents/MacOS/", or one that this workspace started from a bundle (a script's executable is its
// interpreter). Opening starts the bundle's CFBundleExecutable with the documents as arguments, unless an app
// of that bundle already runs: that copy is brought to the front instead and does not receive the documents.
// The apps it started are ended when it goes. Main thread.
class ProcessWorkspace final : public AppWorkspace, public std::enable_shared_from_this<ProcessWorkspace> {
public:
    // Without `ax`, opened apps are not brought to the front. The apps it starts are published to `bundles`,
    // for the threads that cannot ask the workspace.
    static std::shared_ptr<ProcessWorkspace> make(std::shared_ptr<AX> ax, WindowActivation activation = {},
                                                  std::shared_ptr<RunningBundleTable> bundles = nullptr);

    std::vector<RunningApp> runningApplications() override;
    QCoro::Task<RunningApp> open(std::string appPath, std::vector<std::string> documents) override;
    std::optional<std::string> bundlePath(std::int32_t pid) override;
    // SIGTERM to an app; a process that is no app (any more) is left alone.
    void terminate(std::int32_t pid) override;

private:
    ProcessWorkspace(std::shared_ptr<AX> ax, WindowActivation activation, std::shared_ptr<RunningBundleTable> bundles);
    struct Started {
        std::shared_ptr<ChildProcess> process;
        std::string bundlePath;
    };
    // Forgets (and reaps) the started apps that have ended.
    void pruneEnded();
    bool isRunning(std::int32_t pid);
    void publish();
    void bringToFront(std::int32_t pid);

    const std::shared_ptr<AX> ax_;
    const WindowActivation activation_;
    const std::shared_ptr<RunningBundleTable> bundles_;
    const Log log_ {"com.ambrel.agent", "service"};
    std::map<std::int32_t, Started> started_;
};

} // namespace amb
