// The launchers of kept apps: the favourites offer, opening and showing a launcher, removing a kept app, the
// kept app's version, and moving launchers out of the folder of earlier versions. Every step that touches a
// launcher first checks that it is the one built for that kept app.
#include "Ambrel/App/AppModel.h"

#include "AmbCore/Migration/ShimVerifier.h"
#include "AmbCore/Model/ShimNaming.h"
#include "AmbCore/Scanner/InfoPlist.h"
#include "AmbCore/Support/Localization.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbQtCore/Background.h"
#include "Ambrel/Dock/DockTiles.h"
#include "Ambrel/Launchers/DesktopEntry.h"

#include <fmt/format.h>

#include <sys/stat.h>

namespace amb {
namespace fs = std::filesystem;
namespace {

bool isLauncherOf(const MigratedApp& app)
{
    // Every action here that touches a launcher goes through this check against the kept app's
    // bundle ID.
    return ShimVerifier::isShim(app.shimPath, app.bundleID, ShimBuilder::defaultFolder());
}

// The desktop reads its entries afresh on a worker: the tool blocks.
void registerEntries(const std::shared_ptr<LauncherDesktop>& desktop)
{
    if (!desktop)
        return;
    // The completion does nothing; the caller does not wait for the desktop.
    detail::runInBackground([desktop] { desktop->registerEntries(DesktopEntry::folder()); }, [] {});
}

} // namespace

void AppModel::offerDock(const std::vector<MigratedApp>& kept)
{
    if (kept.empty() || readOnly)
        return;
    // Unset means ask, so the offer is published; true adds the launchers at once; false does
    // nothing.
    const auto setting = state->settings.addToDock;
    if (!setting)
        dockOffer.set(kept);
    else if (*setting)
        addToDock(kept);
}

void AppModel::addToDock(const std::vector<MigratedApp>& apps)
{
    if (readOnly || !world_.dockStore)
        return;
    std::vector<DockTiles::Launcher> launchers;
    // Only verified launchers become tiles. Three kept apps with one changed launcher give two
    // tiles and the note "Added 2 launcher(s)".
    for (const auto& app : apps)
        if (isLauncherOf(app))
            launchers.push_back({app.shimPath, app.name, ShimNaming::bundleID(app.bundleID)});
    if (launchers.empty())
        return;
    const auto store = world_.dockStore();
    // The note is written only when a store exists and the add reports success.
    if (store && DockTiles::add(launchers, *store))
        note(fmt::format("Added {} launcher(s) to favourites.", launchers.size()));
}

void AppModel::setAddToDock(bool value)
{
    state.modify([&](PersistedState& s) { s.settings.addToDock = value; });
    save();
    // Turning the setting on adds every kept app, not only the newest.
    if (value)
        addToDock(state->migrated);
}

void AppModel::openShim(const MigratedApp& app)
{
    if (!isLauncherOf(app)) {
        fail(L("The launcher for {} is missing or changed. Keep the app again from Find apps.", app.name), {app.name});
        return;
    }
    try {
        if (world_.launcherDesktop)
            world_.launcherDesktop->open(app.shimPath);
    } catch (const std::exception& error) {
        fail(L("Could not open the launcher for {}: {}", app.name, error.what()), {app.name});
    }
}

void AppModel::revealShim(const MigratedApp& app)
{
    if (!isLauncherOf(app)) {
        fail(L("The launcher for {} is missing or changed.", app.name), {app.name});
        return;
    }
    if (world_.launcherDesktop)
        world_.launcherDesktop->reveal(app.shimPath);
}

void AppModel::removeMigrated(MigratedApp app)
{
    if (readOnly) {
        fail(L("Could not remove {}: this run of Ambrel is read-only.", app.name), {app.name});
        return;
    }
    // A kept app that is running in the guest is not removed.
    if (session_->runningBundleIDs().contains(app.bundleID)) {
        fail(L("Quit {} before removing it from Ambrel.", app.name), {app.name});
        return;
    }
    std::string outcome;
    struct stat info {};
    // lstat examines a symlink at the path itself instead of following it. A missing file still
    // lets the record go below.
    if (::lstat(app.shimPath.c_str(), &info) != 0) {
        outcome = "no launcher was found";
    } else if (isLauncherOf(app)) {
        if (world_.dockStore) {
            if (const auto store = world_.dockStore())
                DockTiles::remove({app.shimPath}, *store);
        }
        // A text means the move was refused, and having no desktop counts as a refusal. On refusal
        // the tile is already gone but the record stays.
        const auto refused = world_.launcherDesktop ? world_.launcherDesktop->moveToTrash(app.shimPath)
                                                    : std::optional<std::string>("no desktop to take it");
        if (refused) {
            fail(L("Could not move the {} launcher to the Trash: {}", app.name, *refused), {app.name, app.shimPath});
            return;
        }
        // The desktop's entry runs the trashed stub: it goes with the launcher.
        std::error_code error;
        fs::remove(DesktopEntry::folder() / DesktopEntry::fileName(app.shimPath), error);
        registerEntries(world_.launcherDesktop);
        outcome = "launcher moved to the Trash";
    } else {
        // A file that is not this app's launcher is left untouched while its record is still
        // dropped.
        outcome = "the file at its launcher path is not a Ambrel launcher and was left alone";
    }
    // Reached for each of the three outcomes above: the record is dropped by bundle ID.
    state.modify([&](PersistedState& s) {
        std::erase_if(s.migrated, [&](const MigratedApp& kept) { return kept.bundleID == app.bundleID; });
    });
    save();
    note(fmt::format("Removed {} from Ambrel ({}; the copy in the virtual Mac stays).", app.name, outcome));
}

std::optional<std::string> AppModel::version(const MigratedApp& app)
{
    // Cached by original path. A missing version is stored as an empty string, so Info.plist is
    // read only once per path until the entry is erased.
    auto found = versions.find(app.originalPath);
    if (found == versions.end()) {
        const auto plist = InfoPlist::readDictionary(fs::path(app.originalPath) / "Contents" / "Info.plist");
        found = versions.emplace(app.originalPath, InfoPlist::stringValue(plist.get(), "CFBundleShortVersionString").value_or(""))
                    .first;
    }
    if (found->second.empty())
        return std::nullopt;
    return found->second;
}

// A launcher moves with its desktop entry and its favourites tile, which both follow from its path.
void AppModel::moveLegacyLaunchers()
{
    if (readOnly)
        return;
    const fs::path legacy = SafePaths::standardized(ShimBuilder::legacyFolder().string());
    const fs::path current = ShimBuilder::defaultFolder();
    bool moved = false;
    // An index loop, because the record is rewritten in place by index below; `app` is a copy
    // taken before that write.
    for (std::size_t i = 0; i < state->migrated.size(); ++i) {
        const MigratedApp app = state->migrated[i];
        const fs::path launcher = app.shimPath;
        // Only launchers whose standardized parent folder is the legacy folder, and that still
        // verify, are moved.
        if (fs::path(SafePaths::standardized(launcher.parent_path().string())) != legacy || !isLauncherOf(app))
            continue;
        const fs::path destination = current / launcher.filename();
        std::error_code error;
        // symlink_status makes a dangling link at the destination count as taken as well; such
        // launchers stay where they are rather than overwriting it.
        if (fs::exists(fs::symlink_status(destination, error)))
            continue;
        fs::create_directories(current, error);
        // The rename is attempted only when the folder could be created.
        if (!error)
            fs::rename(launcher, destination, error);
        if (error) {
            note(fmt::format("Could not move the launcher of {}: {}", app.name, error.message()));
            continue;
        }
        try {
            // A failed entry write is noted, but the move still goes on to the tile and the
            // record.
            DesktopEntry::forLauncher(destination).write(DesktopEntry::folder() / DesktopEntry::fileName(destination));
        } catch (const std::exception& failure) {
            note(fmt::format("Could not write the desktop entry of {}: {}", app.name, failure.what()));
        }
        fs::remove(DesktopEntry::folder() / DesktopEntry::fileName(launcher), error);
        if (world_.dockStore) {
            if (const auto store = world_.dockStore())
                DockTiles::replace(launcher, destination, *store);
        }
        state.modify([&](PersistedState& s) { s.migrated[i].shimPath = destination.string(); });
        moved = true;
    }
    // With nothing moved, there is no re-registration, no save and no cleanup.
    if (!moved)
        return;
    registerEntries(world_.launcherDesktop);
    save();
    std::error_code error;
    fs::directory_iterator entries(ShimBuilder::legacyFolder(), error);
    // An unreadable legacy folder is left as it is.
    if (error)
        return;
    // Any entry other than .DS_Store keeps the legacy folder; it is removed only when empty or
    // holding nothing else.
    for (const auto& entry : entries)
        if (entry.path().filename() != ".DS_Store")
            return;
    fs::remove_all(ShimBuilder::legacyFolder(), error);
}

} // namespace amb
