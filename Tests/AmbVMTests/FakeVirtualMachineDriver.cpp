#include "FakeVirtualMachineDriver.h"

#include <fstream>
#include <stdexcept>

namespace amb::test {

void FakeVirtualMachineDriver::install(const VMBundle& bundle, const VMConfigSpec&, const std::filesystem::path&,
                                       const InstallProgress& progress)
{
    ++installCalls;
    installRanOnMainThread = onMainThread && onMainThread();
    if (installWritesHardwareModel)
        std::ofstream(bundle.hardwareModel()) << "model";
    for (double fraction : installFractions)
        progress(fraction);
    if (installFails)
        throw std::runtime_error("The restore image is damaged.");
}

void FakeVirtualMachineDriver::start(const Machine& machine, const std::optional<std::filesystem::path>& savedState)
{
    starts.push_back({machine, savedState});
    if (savedState && resumeFails)
        throw std::runtime_error("The saved state doesn't match this machine.");
    running_ = true;
}

void FakeVirtualMachineDriver::saveState(const std::filesystem::path& file)
{
    saves.push_back(file);
    std::ofstream(file) << "state";
}

void FakeVirtualMachineDriver::stop() noexcept
{
    ++stops;
    running_ = false;
}

std::shared_ptr<AgentLink> FakeVirtualMachineDriver::waitForAgent(std::chrono::duration<double> timeout)
{
    waits.push_back(timeout.count());
    return running_ ? agentLink : nullptr;
}

std::shared_ptr<VirtualMachineView> FakeVirtualMachineDriver::screenView() const
{
    return running_ ? std::make_shared<VirtualMachineView>() : nullptr;
}

} // namespace amb::test
