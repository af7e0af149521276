#pragma once

#include "AmbCore/Support/Log.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "AmbVM/HostCapabilities.h"
#include "AmbVM/MainThreadExecutor.h"
#include "AmbVM/VMBundle.h"
#include "AmbVM/VirtualMachineDriver.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// The CPU count and memory (GB) the virtual Mac should get at its next start.
struct DesiredResources {
    std::int64_t cpuCount = 0;
    std::int64_t memoryGB = 0;
    bool operator==(const DesiredResources&) const = default;
};

// The guest runtime that runs the virtual Mac of one bundle. Without a virtualization driver (every host of
// this build) it still exists but refuses: whatever needs the virtual machine fails with
// BackendError::unsupportedHost, every query answers as for a virtual Mac that is not running, and nothing is
// written to disk. With a driver, start, suspend and stop are serialized by the guest session, and install,
// bootForSetup and waitForAgent by the application model; stop and the queries may come from any thread.
class VMGuestBackend : public GuestBackend {
public:
    using DesiredResourcesSource = std::function<DesiredResources()>;
    using InstallProgress = std::function<void(double fraction)>;
    // Places the guest tools package in the app's own share and returns the staged copy; throws on failure.
    using GuestToolsStager =
        std::function<std::filesystem::path(const std::filesystem::path& package, const std::filesystem::path& share)>;

    // What a host that can run the virtual Mac provides.
    struct Platform {
        std::shared_ptr<VirtualMachineDriver> driver;
        GuestToolsStager stageGuestTools;
        // This computer's figures for fitting the wanted resources (HostCapabilities::current of the home folder
        // when empty).
        std::function<HostCapabilities()> host;
        // How long start waits for the agent once the virtual Mac runs.
        std::chrono::duration<double> agentTimeout = std::chrono::seconds(180);
    };

    // The refusal on a host that cannot run the virtual Mac, in the current language.
    static std::string unsupportedMessage();

    // A host that cannot run the virtual Mac. Touches nothing on disk.
    explicit VMGuestBackend(VMBundle bundle,
                            std::shared_ptr<MainThreadExecutor> mainThread = MainThreadExecutor::callingThread());
    VMGuestBackend(VMBundle bundle, Platform platform,
                   std::shared_ptr<MainThreadExecutor> mainThread = MainThreadExecutor::callingThread());
    ~VMGuestBackend() override;

    const VMBundle& bundle() const { return bundle_; }

    std::string displayName() const override;
    bool isSimulation() const override { return false; }
    // "Shared" beside the folder of virtual Macs, the configuration's shared folder.
    std::filesystem::path sharedFolder() const override { return bundle_.expectedSharedFolder(); }
    std::vector<SharedFolder> sharedEntries() const override;
    void setUserFolders(std::vector<SharedFolder> folders) override;
    std::optional<std::string> guestPath(const std::filesystem::path& host) const override;
    // Starts or resumes the virtual Mac and waits for its agent. Throws BackendError: notInstalled, failed,
    // unsupportedHost.
    std::shared_ptr<AgentLink> start(const Progress& progress) override;
    // Saves the running virtual Mac's state in the bundle and stops it.
    void suspend() override;
    void stop() override;
    bool isRunning() const override;

    // Installs macOS from a restore image into the bundle, on the main thread; `progress` gets finite fractions
    // from 0 to 1 on the main thread. The bundle counts as installed only after success.
    void install(const std::filesystem::path& restoreImage, const InstallProgress& progress);
    // Starts the virtual Mac for its one-time set-up with its screen shown, after placing the guest tools
    // package (when given) in the share; returns without waiting for the agent.
    void bootForSetup(const std::optional<std::filesystem::path>& guestToolsPackage, const Progress& progress);
    // The agent's link once it has connected; BackendError::failed when the time runs out.
    std::shared_ptr<AgentLink> waitForAgent(std::chrono::duration<double> timeout);
    std::shared_ptr<VirtualMachineView> debugView() const;

    // Callable from any thread; read at every start.
    void setDesiredResources(DesiredResourcesSource source);
    DesiredResourcesSource desiredResources() const;

private:
    void requireDriver() const;
    void launch(const Progress& progress, bool showScreen);
    VMConfigSpec fittedConfig(const VMConfigSpec& config) const;
    void closeLink();

    const VMBundle bundle_;
    const Platform platform_;
    const std::shared_ptr<MainThreadExecutor> mainThread_;
    const Log log_ {"com.ambrel.vm", "backend"};
    mutable std::mutex lock_;
    std::shared_ptr<AgentLink> link_;
    std::vector<SharedFolder> userFolders_;
    DesiredResourcesSource desiredResources_;
};

} // namespace amb
