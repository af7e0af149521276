#pragma once

#include "Ambrel/Dock/DockPreferenceStore.h"

#include <filesystem>
#include <string>
#include <vector>

namespace amb {

// Puts launchers in the desktop's dock favourites and takes them out again. A launcher's tile is the id of
// its desktop entry, which follows from the launcher's path alone. Stateless; main thread.
namespace DockTiles {

struct Launcher {
    std::filesystem::path url; // the launcher bundle
    std::string label;         // the kept app's name (shown through the desktop entry)
    std::string bundleID;      // the launcher's bundle identifier
};

// True when at least one tile was appended and the list was stored; nothing is written otherwise.
bool add(const std::vector<Launcher>& launchers, DockPreferenceStore& store);
// True when at least one tile (duplicates included) was removed and the list was stored.
bool remove(const std::vector<std::filesystem::path>& launchers, DockPreferenceStore& store);

// A moved launcher's tile takes the place of its old one (or just goes when the new one is already there).
// True when the list changed and was stored.
bool replace(const std::filesystem::path& from, const std::filesystem::path& to, DockPreferenceStore& store);

// The list without the launcher's tiles; everything else unchanged and in order.
std::vector<std::string> removing(const std::filesystem::path& launcher, std::vector<std::string> from);
bool contains(const std::vector<std::string>& tiles, const std::filesystem::path& launcher);
// The tile of a launcher (exact match; no other normalisation than the path's standardisation).
std::string tile(const std::filesystem::path& launcher, const std::string& label, const std::string& bundleID);

} // namespace DockTiles
} // namespace amb
