/*
 * Edits the desktop's favourites through a DockPreferenceStore. Each operation reads the current
 * list and edits a copy, matching launchers by their desktop-entry file name. It stores the copy
 * and restarts the dock only when the list changed. When the store has no list, every operation
 * returns false without writing.
 */
#include "Ambrel/Dock/DockTiles.h"

#include "Ambrel/Launchers/DesktopEntry.h"

#include <algorithm>

namespace amb::DockTiles {

// Label and bundle identifier do not affect the tile; it depends on the path alone, so it can be
// recomputed after the bundle is gone.
std::string tile(const std::filesystem::path& launcher, const std::string&, const std::string&)
{
    return DesktopEntry::fileName(launcher);
}

bool contains(const std::vector<std::string>& tiles, const std::filesystem::path& launcher)
{
    return std::find(tiles.begin(), tiles.end(), DesktopEntry::fileName(launcher)) != tiles.end();
}

std::vector<std::string> removing(const std::filesystem::path& launcher, std::vector<std::string> from)
{
    // Erases every equal entry, so duplicates go too.
    std::erase(from, DesktopEntry::fileName(launcher));
    return from;
}

namespace {

bool store(const std::vector<std::string>& tiles, DockPreferenceStore& preferences)
{
    if (!preferences.setPersistentApps(tiles))
        return false;
    // The dock is restarted only after the list was stored.
    preferences.restartDock();
    return true;
}

} // namespace

bool add(const std::vector<Launcher>& launchers, DockPreferenceStore& preferences)
{
    auto tiles = preferences.persistentApps();
    if (!tiles || launchers.empty())
        return false;
    bool changed = false;
    for (const auto& launcher : launchers) {
        // A path given twice is appended once, since the second check already sees the first tile.
        if (!contains(*tiles, launcher.url)) {
            tiles->push_back(tile(launcher.url, launcher.label, launcher.bundleID));
            changed = true;
        }
    }
    // Short-circuits, so an unchanged list is never written.
    return changed && store(*tiles, preferences);
}

bool remove(const std::vector<std::filesystem::path>& launchers, DockPreferenceStore& preferences)
{
    auto tiles = preferences.persistentApps();
    if (!tiles || launchers.empty())
        return false;
    bool changed = false;
    for (const auto& launcher : launchers) {
        if (contains(*tiles, launcher)) {
            *tiles = removing(launcher, std::move(*tiles));
            changed = true;
        }
    }
    return changed && store(*tiles, preferences);
}

bool replace(const std::filesystem::path& from, const std::filesystem::path& to, DockPreferenceStore& preferences)
{
    auto tiles = preferences.persistentApps();
    if (!tiles || !contains(*tiles, from))
        return false;
    // Position of the first occurrence, taken before removal. For ["a", old, "b"], at is 1; after
    // removal ["a", "b"], the new tile goes back to index 1, giving ["a", new, "b"].
    const auto at = std::find(tiles->begin(), tiles->end(), DesktopEntry::fileName(from)) - tiles->begin();
    // Checked before the old tile is removed; when the new tile is already listed, the old one
    // simply disappears.
    const bool present = contains(*tiles, to);
    *tiles = removing(from, std::move(*tiles));
    if (!present)
        tiles->insert(tiles->begin() + at, tile(to, {}, {}));
    return store(*tiles, preferences);
}

} // namespace amb::DockTiles
