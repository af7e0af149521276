#pragma once

#include "AmbVM/VirtualMachineDriver.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace amb {

// The platform's view type, complete only in these tests.
class VirtualMachineView {};

namespace test {

// A virtual machine that only records what the backend asks of it.
class FakeVirtualMachineDriver : public VirtualMachineDriver {
public:
    struct Start {
        Machine machine;
        std::optional<std::filesystem::path> savedState;
    };

    // What install reports, in order; and whether it writes the hardware model and then fails.
    std::vector<double> installFractions;
    bool installWritesHardwareModel = true;
    bool installFails = false;
    bool resumeFails = false;
    // Answered by waitForAgent while running; nothing means the time runs out.
    std::shared_ptr<AgentLink> agentLink;
    // Tells whether the caller is on the main thread.
    std::function<bool()> onMainThread;

    int installCalls = 0;
    bool installRanOnMainThread = false;
    std::vector<Start> starts;
    std::vector<std::filesystem::path> saves;
    std::vector<double> waits;
    std::atomic<int> stops = 0;

    void install(const VMBundle& bundle, const VMConfigSpec& config, const std::filesystem::path& restoreImage,
                 const InstallProgress& progress) override;
    void start(const Machine& machine, const std::optional<std::filesystem::path>& savedState) override;
    void saveState(const std::filesystem::path& file) override;
    void stop() noexcept override;
    bool isRunning() const override { return running_; }
    std::shared_ptr<AgentLink> waitForAgent(std::chrono::duration<double> timeout) override;
    std::shared_ptr<VirtualMachineView> screenView() const override;

private:
    std::atomic<bool> running_ = false;
};

} // namespace test
} // namespace amb
