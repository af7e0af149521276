#include "Ambrel/App/AppModel.h"

#include "AmbCore/Compat/CompatUpdater.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/Sharing/ShareQuarantine.h"

#include <fstream>
#include <sstream>

namespace amb {
namespace fs = std::filesystem;
namespace {

// The database built into the program, or the empty one (schema 1, no stamp, no entries).
CompatDatabase builtInCompat(const fs::path& resources)
{
    try {
        std::ifstream in(resources / "compat.json", std::ios::binary);
        if (!in)
            return {};
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return CompatDatabase::decode(bytes.str());
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// Free space is read on the volume that holds (or will hold) the virtual Macs: the nearest existing folder.
HostCapabilities AppModel::hostFor(const AppWorld& world, fs::path vmRoot)
{
    std::error_code error;
    while (vmRoot.has_relative_path() && !fs::exists(vmRoot, error))
        vmRoot = vmRoot.parent_path();
    return world.host(vmRoot.empty() ? fs::path("/") : vmRoot);
}

std::shared_ptr<AppModel> AppModel::create(AppWorld world)
{
    std::shared_ptr<AppModel> model(new AppModel(std::move(world)));
    model->start();
    return model;
}

AppModel::AppModel(AppWorld world) : world_(std::move(world)) {}

AppModel::~AppModel() = default;

std::shared_ptr<GuestBackend> AppModel::backend() const { return session_->backend(); }

fs::path AppModel::vmRoot() const
{
    const auto defaults = world_.defaults;
    return VMBundle::defaultRoot(world_.environment, [defaults](std::string_view key) { return defaults->string(key); });
}

// The start-up, in its fixed order; nothing here waits for the network or the guest.
void AppModel::start()
{
    // 1. The host as it is now, with free space on the volume of the virtual Macs.
    host.set(hostFor(world_, vmRoot()));
    // 2. Simulation is forced on a host that cannot run the virtual Mac.
    const bool simulationForced = !hostFor(world_, vmRoot()).isAppleSilicon;
    // 3. The state file of this host's data folder, and the one writer's place for it.
    store_ = world_.stateStore(simulationForced);
    if (!world_.isPreview)
        stateWriter_ = world_.claimStateWriter(store_);
    StateStore::LoadResult loaded = world_.loadState(store_);
    // 4.
    stateReadFailed_ = loaded.outcome == StateStore::LoadOutcome::readError;
    // 5. In memory only: the file learns it with the next save.
    if (simulationForced)
        loaded.state.settings.simulationMode = true;
    // 6.
    state.set(std::move(loaded.state));
    // 7.
    bundledCompat_ = builtInCompat(world_.resources);
    // 8. The feed's cached copy, when it still verifies and is newer than the built-in one.
    content_ = std::make_shared<ContentDownloads>(contentSetup(world_));
    compat.set(CompatUpdater::newer(world_.isPreview ? std::nullopt : content_->cachedFeed(), bundledCompat_));
    // 9.
    auto chosen = makeBackend(state->settings, store_, world_);
    // 10.
    const bool asleep = !chosen->isSimulation() && VMBundle::named(vmName, vmRoot()).hasSavedState();
    // 11. The session reads its settings from the file afresh each time, never from the state in memory.
    session_ = GuestSession::make(
        std::move(chosen),
        [store = store_, load = world_.loadState] { return load(store).state.settings; }, asleep, world_.session);
    // 12.
    isSimulation.set(session_->backend()->isSimulation());
    // 13.
    refreshVM();
    // 14 – 21.
    wireSession();
}

void AppModel::save()
{
    if (readOnly)
        return;
    if (stateReadFailed_) {
        note("Settings were not saved: Ambrel couldn't read " + store_.url.string() +
             " at launch and won't overwrite it. Check its permissions, then restart Ambrel.");
        return;
    }
    if (!stateWriter_) {
        note("Settings were not saved: Ambrel is open in another process, which alone writes " + store_.url.string() +
             ". Quit it first.");
        return;
    }
    try {
        world_.saveState(store_, state.get());
    } catch (const std::exception& error) {
        note(std::string("Could not save settings: ") + error.what());
    }
}

void AppModel::note(const std::string& line)
{
    log_.notice("{}", line);
    log.modify([&](std::vector<std::string>& lines) {
        lines.push_back(line);
        if (lines.size() > maxLogLines)
            lines.erase(lines.begin(), lines.end() - maxLogLines);
    });
}

} // namespace amb
