#pragma once

#include "AmbCore/Migration/SharedFolders.h"
#include "AmbVM/VMBundle.h"
#include "AmbVM/VMConfigSpec.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace amb {

class AgentLink;
// The platform's view of the virtual Mac's screen; only the platform's own code knows its type.
class VirtualMachineView;

// The platform's virtualization service, as the virtual-Mac backend uses it: one virtual machine built from a
// bundle. It writes the platform's own bundle files (hardware model, machine identifier, auxiliary storage,
// saved state) and fills the disk image; it never writes the installed marker or the configuration.
// No platform of this build offers one, so the backend answers as on an unsupported host.
// Its callers serialize install, start, saveState and waitForAgent; stop, isRunning and screenView may come
// from any thread at any time. Failures throw; the backend reports them as BackendError::failed.
class VirtualMachineDriver {
public:
    using InstallProgress = std::function<void(double fraction)>;

    struct Machine {
        VMBundle bundle;
        // Fitted to the host already.
        VMConfigSpec config;
        // Offered to the guest under VMConfigSpec::shareTag.
        std::vector<SharedFolder> shares;
        // Show the virtual Mac's screen to the user (the one-time set-up).
        bool showScreen = false;
    };

    virtual ~VirtualMachineDriver() = default;

    // Installs macOS from the restore image into the bundle. Runs on the main thread and reports progress on
    // it, before returning.
    virtual void install(const VMBundle& bundle, const VMConfigSpec& config,
                         const std::filesystem::path& restoreImage, const InstallProgress& progress) = 0;
    // Starts the machine, from `savedState` when given; returns once it runs.
    virtual void start(const Machine& machine, const std::optional<std::filesystem::path>& savedState) = 0;
    // Pauses the running machine and writes its state to `file`; the machine stays paused.
    virtual void saveState(const std::filesystem::path& file) = 0;
    virtual void stop() noexcept = 0;
    virtual bool isRunning() const = 0;
    // The agent's link once it has connected on its three ports and shaken hands; nothing when the time
    // runs out or the machine stops first.
    virtual std::shared_ptr<AgentLink> waitForAgent(std::chrono::duration<double> timeout) = 0;
    // The screen while the machine runs, else nothing.
    virtual std::shared_ptr<VirtualMachineView> screenView() const = 0;
};

} // namespace amb
