/*
 * Chooses and builds the guest backend: a simulated one when the settings ask for it or the host
 * is not Apple Silicon, otherwise a virtual Mac whose bundle is created with a default
 * configuration when it is absent. setSimulation saves the choice, bumps a generation counter and
 * runs switchBackend detached. That coroutine stops the current session and, only while its
 * generation is still the newest, hands the new backend to the session and refreshes the shared
 * folders, the simulation flag and the VM state. refreshVM reads the bundle's installed state and
 * configuration, and guestSettings prefers that configuration's CPU and memory over the saved
 * settings.
 */
#include "Ambrel/App/AppModel.h"

#include "AmbQtCore/Detached.h"
#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "AmbVM/VMGuestBackend.h"

#include <algorithm>

namespace amb {
namespace fs = std::filesystem;

std::shared_ptr<GuestBackend> AppModel::makeBackend(const AmbrelSettings& settings,
                                                    const std::optional<StateStore>& settingsStore,
                                                    const AppWorld& world)
{
    if (settings.simulationMode)
        return world.simulated(world);
    // Copied out so the lambda captures its own copy and never refers back to `world`.
    const auto defaults = world.defaults;
    const fs::path root =
        VMBundle::defaultRoot(world.environment, [defaults](std::string_view key) { return defaults->string(key); });
    const HostCapabilities host = hostFor(world, root);
    if (!host.isAppleSilicon)
        return world.simulated(world);
    const VMBundle bundle = VMBundle::named(vmName, root);
    if (!bundle.exists()) {
        try {
            bundle.create(defaultConfig(settings, root, host, world.clock->now()));
        } catch (const std::exception&) {
            // The failure shows when the guest is started or installed.
        }
    }
    auto backend = world.virtualMac(bundle);
    // Only a virtual Mac backend with a settings store gets the callback. Each call reloads the
    // state file, so CPU and memory edited after launch are what the callback returns.
    if (auto machine = std::dynamic_pointer_cast<VMGuestBackend>(backend); machine && settingsStore) {
        machine->setDesiredResources([store = *settingsStore, load = world.loadState] {
            const AmbrelSettings current = load(store).state.settings;
            return DesiredResources {current.cpuCount, current.memoryGB};
        });
    }
    return backend;
}

VMConfigSpec AppModel::defaultConfig(const AmbrelSettings& settings, const fs::path& vmRoot,
                                     const HostCapabilities& host, Timestamp now)
{
    // A hand-edited settings file may hold any number: the memory stays where the host can give it.
    const auto hostGB = static_cast<std::int64_t>(host.memoryBytes / VMConfigSpec::gib);
    // The upper bound keeps 4 GiB for the host, and max keeps the bound at or above 4 so the clamp
    // range is valid. Example: a 16 GiB host gives [4, 12], so 32 becomes 12 and 2 becomes 4; a 6
    // GiB host gives [4, 4]. Host memory is truncated to whole GiB first.
    const std::int64_t memoryGB = std::clamp<std::int64_t>(settings.memoryGB, 4, std::max<std::int64_t>(4, hostGB - 4));
    // The shared folder is a sibling of the VM root: a root of /x/VMs gives /x/Shared.
    return VMConfigSpec(std::string(vmName), settings.cpuCount, static_cast<std::uint64_t>(memoryGB) * VMConfigSpec::gib,
                        VMConfigSpec::defaultDiskBytes, 1920, 1200, 144, (vmRoot.parent_path() / "Shared").string(),
                        std::nullopt, settings.idleSuspendMinutes, now);
}

std::shared_ptr<GuestBackend> AppModel::simulated(const AppWorld& world)
{
    return std::make_shared<SimulatedGuestBackend>(SimulatedGuestBackend::defaultRoot(), helperURL("AmbrelAgent", world));
}

fs::path AppModel::helperURL(std::string_view name, const AppWorld& world)
{
    // The program is no bundle here: its helpers stand beside it, whether or not the file is there.
    return world.programFolder / name;
}

void AppModel::refreshVM()
{
    const VMBundle bundle = VMBundle::named(vmName, vmRoot());
    // A simulation never reports an installed VM, whatever is on disk.
    vmInstalled.set(!isSimulation.get() && bundle.isInstalled());
    std::optional<VMConfigSpec> config;
    if (!isSimulation.get() && bundle.exists()) {
        try {
            config = bundle.readConfig();
        } catch (const std::exception&) {
            // An unreadable configuration reads as none: the settings then come from the state file.
        }
    }
    vmSpec.set(std::move(config));
}

AmbrelSettings AppModel::guestSettings() const
{
    AmbrelSettings settings = state->settings;
    if (const auto& config = vmSpec.get()) {
        settings.cpuCount = config->cpuCount;
        // Whole GiB only: a configuration of 8.5 GiB reads as 8.
        settings.memoryGB = static_cast<std::int64_t>(config->memoryBytes / VMConfigSpec::gib);
    }
    return settings;
}

void AppModel::setSimulation(bool wanted)
{
    // Without Apple Silicon, turning simulation off is refused, since makeBackend would return a
    // simulated backend anyway.
    if (!host->isAppleSilicon && !wanted)
        return;
    state.modify([&](PersistedState& s) { s.settings.simulationMode = wanted; });
    save();
    // Incremented before the switch starts, so any earlier switch still running sees a different
    // number when it resumes.
    const std::uint64_t generation = ++backendGeneration_;
    startDetached(switchBackend(weak_from_this(), generation), "switch the guest backend");
}

// Only the newest switch installs its backend: an older one that finishes later drops what it made.
QCoro::Task<void> AppModel::switchBackend(std::weak_ptr<AppModel> weak, std::uint64_t generation)
{
    std::shared_ptr<GuestBackend> next;
    std::shared_ptr<GuestSession> session;
    // The model is locked only to read what the switch needs; it is not kept alive across the stop
    // below.
    if (auto self = weak.lock()) {
        next = makeBackend(self->state->settings, self->store_, self->world_);
        session = self->session_;
    } else {
        co_return;
    }
    co_await session->stop(std::chrono::seconds(20));
    auto self = weak.lock();
    // The model may have been destroyed, or a newer switch may have started, while the session was
    // stopping.
    if (!self || generation != self->backendGeneration_)
        co_return;
    session->setBackend(next);
    self->applySharedFolders();
    self->isSimulation.set(next->isSimulation());
    self->refreshVM();
}

} // namespace amb
