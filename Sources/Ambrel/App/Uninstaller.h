#pragma once

#include "AmbCore/Model/MigratedApp.h"
#include "Ambrel/App/UninstallPlan.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// Finds everything Ambrel made for this user and removes it once the user confirms. Only a fixed set of
// locations is ever listed or touched: the data folders "Ambrel" and "Ambrel-dev", the launcher folders
// "~/Applications/Ambrel" and "Ambrel Apps", the defaults folder, the caches folder, the agent's dialog log among
// the state files and the desktop entry that handles "ambrel" URLs (with the launchers' own entries, which go
// with their launchers). Stateless.
namespace Uninstaller {

// The folders the locations live in; each is also the root below which no link may be crossed.
struct Locations {
    std::filesystem::path home;
    std::filesystem::path dataHome;
    std::filesystem::path configHome;
    std::filesystem::path cacheHome;
    std::filesystem::path stateHome;

    // This user's folders (Folders).
    static Locations system();

    std::filesystem::path launcherFolder() const;
    std::filesystem::path legacyLauncherFolder() const;
    std::filesystem::path desktopEntries() const { return dataHome / "applications"; }
    std::filesystem::path mimeAppsList() const { return configHome / "mimeapps.list"; }
    // Written by the agent while Simulation's guest runs on this computer.
    std::filesystem::path dialogLog() const { return stateHome / "AmbrelAgent-dialogs.log"; }
};

// Moves a file or folder to the user's trash: nothing when done, else why not.
using MoveToTrash = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// Reads only and never fails: what cannot be read is left out. Slow on large trees; call it off the main thread.
// `shimFolder` replaces the default launcher folder.
UninstallPlan plan(const Locations& locations, const std::vector<MigratedApp>& migrated,
                   const std::optional<std::filesystem::path>& shimFolder = std::nullopt);

// Removes the plan's items in order, checking each again first; one log line per removed, failed or changed
// item. Never throws.
std::vector<std::string> run(const UninstallPlan& plan, const Locations& locations, const MoveToTrash& moveToTrash);

// The folder below which `url` may be checked for links when it lies in one of the locations; nothing otherwise.
std::optional<std::filesystem::path> rootOf(const std::filesystem::path& url, const Locations& locations);
bool isUnderAmbrelLocations(const std::filesystem::path& url, const Locations& locations);

// Both read the entry itself, never a final link. An entry whose type cannot be told counts as real.
bool isSymlink(const std::filesystem::path& url);
bool isRealEntry(const std::filesystem::path& url);

// Blocks allocated on disk (so a sparse image counts what it uses): a file's or link's own, else the sum over
// the regular files below, hidden ones included, following no link; unreadable entries count 0.
std::uint64_t allocatedSize(const std::filesystem::path& url);

} // namespace Uninstaller
} // namespace amb
