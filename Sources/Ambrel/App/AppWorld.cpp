/*
 * Assembles the AppWorld for the real computer, setting each member to the system's own
 * implementation. The makers of the state store, writer lock, backends, image downloads and dock
 * store are held as functions that run only when the model calls them.
 */
#include "Ambrel/App/AppWorld.h"

#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/StateWriterLock.h"
#include "Ambrel/Dock/SystemDockStore.h"
#include "Ambrel/Launchers/SystemLauncherDesktop.h"
#include "AmbVM/LocalImages/LocalRestoreImage.h"
#include "AmbVM/VMGuestBackend.h"

#include <cstdlib>

namespace amb {
namespace fs = std::filesystem;

AppWorld AppWorld::system(const std::vector<std::string>& arguments)
{
    AppWorld world;
    world.host = [](const fs::path& volume) { return HostCapabilities::current(volume); };
    world.environment = VMBundle::processEnvironment();
    world.defaults = DefaultsStore::standard();
    world.clock = SessionClock::system();
    // The folder of the path the program was started by (a link to it keeps its own helpers), else the file.
    std::error_code error;
    // An argv[0] containing a slash is made absolute against the current folder, keeping a link's
    // own path. A bare name falls back to /proc/self/exe. On error the error_code form returns an
    // empty path, so programFolder and resources become relative paths too.
    if (!arguments.empty() && arguments.front().find('/') != std::string::npos)
        world.program = fs::absolute(arguments.front(), error);
    else
        world.program = fs::read_symlink("/proc/self/exe", error);
    world.programFolder = world.program.parent_path();
    // Example: /opt/ambrel/bin/ambrel gives programFolder /opt/ambrel/bin and resources
    // /opt/ambrel/share/ambrel.
    world.resources = world.programFolder.parent_path() / "share" / "ambrel";
    world.stateStore = [](bool simulation) { return StateStore::defaultStore(simulation); };
    world.loadState = [](const StateStore& store) { return store.loadReporting(); };
    world.saveState = [](const StateStore& store, const PersistedState& state) { store.save(state); };
    // The lock is returned type-erased. The claim lasts as long as some copy of the pointer is
    // held.
    world.claimStateWriter = [](const StateStore& store) -> std::shared_ptr<void> {
        return StateWriterLock::claim(store.url);
    };
    world.simulated = [](const AppWorld& w) { return AppModel::simulated(w); };
    world.virtualMac = [](const VMBundle& bundle) { return std::make_shared<VMGuestBackend>(bundle); };
    // The session is given the same clock object as the world.
    world.session.clock = world.clock;
    // One downloader is made here. Every copy of this function shares it through the captured
    // shared_ptr.
    world.downloadImage = [downloader = std::make_shared<RestoreImageDownloader>()](
                              const RestoreImageEntry& entry, const fs::path& folder, bool confirmed,
                              const RestoreImageDownloader::Progress& progress) {
        return downloader->download(entry, folder, confirmed, progress);
    };
    world.volumeFolders = LocalRestoreImage::defaultVolumeFolders();
    // getenv is non-null for any set value, even an empty one, so merely setting the variable
    // turns the network off.
    world.noNetwork = std::getenv("AMBREL_NO_NETWORK") != nullptr;
    world.launcherDesktop = std::make_shared<SystemLauncherDesktop>();
    // Each call makes a new store.
    world.dockStore = [] { return std::make_unique<SystemDockStore>(); };
    return world;
}

} // namespace amb
