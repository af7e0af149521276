#pragma once

#include "AmbCore/Model/StateStore.h"
#include "AmbVM/Catalog/RestoreImageEntry.h"
#include "AmbVM/Download/HttpsFetch.h"
#include "AmbVM/Download/HttpsGet.h"
#include "AmbVM/Download/RestoreImageDownloader.h"
#include "AmbVM/HostCapabilities.h"
#include "AmbVM/VMBundle.h"
#include "Ambrel/App/ContentFileService.h"
#include "Ambrel/App/DefaultsStore.h"
#include "Ambrel/Dock/DockPreferenceStore.h"
#include "Ambrel/Launchers/LauncherDesktop.h"
#include "Ambrel/Session/GuestSession.h"
#include "Ambrel/Session/SessionClock.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace amb {

class DiagnosticsService;
class GuestBackend;
class ScreenCapture;

// Everything the application model takes from its surroundings. `AppWorld::system()` is this computer; tests
// replace single members with fakes (a host with Apple silicon, a state file that cannot be read, a virtual
// clock, a backend that records its calls).
struct AppWorld {
    // This computer's figures, with the free space of the volume that holds the given folder.
    std::function<HostCapabilities(const std::filesystem::path& volume)> host;
    VMBundle::Environment environment;
    std::shared_ptr<DefaultsStore> defaults;
    // Wall time for the set-up record, and the sleeps of the quit failsafe.
    std::shared_ptr<SessionClock> clock;
    // The client of every download the model starts (restore images, content, updates).
    HttpsFetch http;
    // Small answers from the network (Apple's catalog, the content service), into memory.
    HttpsGet get;
    // Fetches one restore image into a folder and verifies it; blocking, on a worker thread. The downloader's
    // contract: the verified file, or an error.
    std::function<std::filesystem::path(const RestoreImageEntry& entry, const std::filesystem::path& folder,
                                        bool confirmed, const RestoreImageDownloader::Progress& progress)>
        downloadImage;
    // The maker's content service (nothing: the standard one) and the compatibility feed's address (nothing:
    // the standard one).
    std::shared_ptr<const ContentFileService> content;
    std::optional<std::string> feedURL;
    // The folders searched for mounted volumes (restore images on external drives).
    std::vector<std::filesystem::path> volumeFolders;
    // The program's folder and its resources ("../share/ambrel" beside it): helpers and built-in data.
    std::filesystem::path programFolder;
    // The path this program was started from, taken at start: a restart runs it again even after an upgrade
    // replaced the file.
    std::filesystem::path program;
    std::filesystem::path resources;

    // The state file: where it is (Simulation's data folder or the normal one), how it is read and written.
    std::function<StateStore(bool simulation)> stateStore;
    std::function<StateStore::LoadResult(const StateStore&)> loadState;
    std::function<void(const StateStore&, const PersistedState&)> saveState;
    // Claims the one writer's place for a state file: something to hold while this process may write it, or
    // nothing when another process holds it.
    std::function<std::shared_ptr<void>(const StateStore&)> claimStateWriter;

    // The two guest backends; the model chooses between them.
    std::function<std::shared_ptr<GuestBackend>(const AppWorld&)> simulated;
    std::function<std::shared_ptr<GuestBackend>(const VMBundle&)> virtualMac;
    // How the guest session is made around the chosen backend (its windows, pasteboard and clock).
    GuestSession::Environment session;

    // The desktop's side of launchers, and the desktop's favourites (opened afresh for each change).
    std::shared_ptr<LauncherDesktop> launcherDesktop;
    std::function<std::unique_ptr<DockPreferenceStore>()> dockStore;

    // The host's screen as the measuring commands of the test command line read it; none where it cannot be read.
    std::shared_ptr<ScreenCapture> screen;
    // The beta program's channel; nothing: the one this build is for.
    std::optional<std::string> betaChannel;

    // The maker's server is never asked (the environment names AMBREL_NO_NETWORK: test runs on loopback only).
    bool noNetwork = false;
    // The maker's diagnostics server; the standard one when empty.
    std::function<std::shared_ptr<DiagnosticsService>()> diagnosticsService;

    // A review run (`--ui-preview`, `--ui-render-glyph`): nothing is written and the content feed is not read.
    bool isPreview = false;

    // The system, with `arguments[0]` locating the program (through /proc/self/exe when it names no folder).
    static AppWorld system(const std::vector<std::string>& arguments);
};

} // namespace amb
