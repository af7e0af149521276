/*
 * Builds the AppWorld a test model runs on. Each hook reads fixture fields when it is called, so a
 * test steers host lookup, state loading and saving, the writer claim, simulation, the virtual Mac
 * and the Dock by setting those fields. make() passes the world to AppModel::create and makes the
 * model read-only in preview. A fake launcher desktop and helpers that read, write and stat files
 * sit alongside.
 */
#include "ModelFixture.h"

#include "AmbVM/VMGuestBackend.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace amb::test {
namespace fs = std::filesystem;

AppWorld ModelFixture::world()
{
    AppWorld world;
    // Records which volume was asked about, so tests can check it, and returns whatever host the
    // fixture holds at that moment.
    world.host = [this](const fs::path& volume) {
        volumeAsked = volume;
        return host;
    };
    world.environment = environment;
    world.defaults = DefaultsStore::standard();
    world.clock = clock;
    world.programFolder = root / "bin";
    world.resources = root / "share/ambrel";
    world.stateStore = [](bool simulation) { return StateStore::defaultStore(simulation); };
    // A forced outcome skips the disk and reports it together with an empty state.
    world.loadState = [this](const StateStore& store) {
        if (forcedOutcome)
            return StateStore::LoadResult {PersistedState {}, *forcedOutcome};
        return store.loadReporting();
    };
    // A set saveFailure throws before store.save runs, so nothing is written.
    world.saveState = [this](const StateStore& store, const PersistedState& state) {
        if (saveFailure)
            throw StateSaveError(*saveFailure);
        store.save(state);
    };
    // Only whether the token is null matters: a held writer gives a live pointer, otherwise null.
    world.claimStateWriter = [this](const StateStore&) -> std::shared_ptr<void> {
        return writerHeld ? std::make_shared<int>(0) : nullptr;
    };
    world.simulated = [this](const AppWorld&) { return simulation; };
    // Each call builds a new backend and keeps the latest one in virtualMac, where tests can
    // inspect it.
    world.virtualMac = [this](const VMBundle& bundle) {
        virtualMac = std::make_shared<VMGuestBackend>(bundle);
        return virtualMac;
    };
    world.session.clock = clock;
    world.session.windowManagers = fakeWindowManagers(journal);
    world.session.pasteboard = std::make_shared<FakePasteboard>();
    world.isPreview = preview;
    world.launcherDesktop = desktop;
    // The shared Dock store is captured when world() runs. Each call returns a new View that
    // forwards to that store.
    world.dockStore = [dock = dock]() -> std::unique_ptr<DockPreferenceStore> {
        // Each opening is a view of the one shared list.
        struct View final : DockPreferenceStore {
            std::shared_ptr<FakeDockStore> store;
            std::optional<std::vector<std::string>> persistentApps() const override { return store->persistentApps(); }
            bool setPersistentApps(const std::vector<std::string>& tiles) override { return store->setPersistentApps(tiles); }
            void restartDock() override { store->restartDock(); }
        };
        auto view = std::make_unique<View>();
        view->store = dock;
        return view;
    };
    return world;
}

// readOnly follows preview here, so a preview model never saves through the world's hooks.
std::shared_ptr<AppModel> ModelFixture::make()
{
    auto model = AppModel::create(world());
    model->readOnly = preview;
    return model;
}

void FakeLauncherDesktop::registerEntries(const fs::path&)
{
    // The lock lets registrations be counted from any thread.
    const std::lock_guard lock(mutex_);
    ++registrations_;
}

int FakeLauncherDesktop::registrations() const
{
    const std::lock_guard lock(mutex_);
    return registrations_;
}

// When trashRefuses holds a message, it is returned and nothing is touched. Otherwise the path is
// recorded and removed from disk.
std::optional<std::string> FakeLauncherDesktop::moveToTrash(const fs::path& path)
{
    if (trashRefuses)
        return trashRefuses;
    trashed.push_back(path);
    fs::remove_all(path);
    return std::nullopt;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Creates missing parent folders and replaces any existing content.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// lstat reports a symlink itself rather than its target. The mask keeps the permission bits plus
// the setuid, setgid and sticky bits. 0 is returned when lstat fails.
unsigned permissions(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace amb::test
