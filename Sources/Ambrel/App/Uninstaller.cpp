/*
 * Plans and carries out the removal of this program's files for one user. `plan` uses Planner to
 * list each item with its disk usage, but only if it is a real entry that passes the symlink check
 * from its root. `run` replays that list through Runner, checks each item again because the disk
 * may have changed, and returns one log line per outcome. `rootOf` ties both phases to a fixed
 * table of locations, and an item outside all of them is never touched by `run`. Documents go to
 * the Trash through the caller's MoveToTrash; other items are deleted.
 */
#include "Ambrel/App/Uninstaller.h"

#include "AmbCore/Migration/FolderEntries.h"
#include "AmbCore/Migration/RemoveTree.h"
#include "AmbCore/Migration/ShimVerifier.h"
#include "AmbCore/Model/ShimNaming.h"
#include "AmbCore/Support/AtomicFile.h"
#include "AmbCore/Support/FileText.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/Localization.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Support/UniqueFd.h"
#include "Ambrel/App/SchemeRegistration.h"
#include "Ambrel/Launchers/DesktopEntry.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace amb::Uninstaller {
namespace fs = std::filesystem;
using Kind = UninstallPlan::Item::Kind;
namespace {

// The data folders to plan. Any name other than "Ambrel" is labelled as simulation data.
constexpr std::string_view dataNames[] = {"Ambrel", "Ambrel-dev"};

// A place removal may reach, with the folder its symlink check starts from.
struct Location {
    fs::path path;
    fs::path root;
};

// The only places removal may reach. In `rootOf` the first location containing a path gives its
// root.
std::vector<Location> locationsOf(const Locations& at)
{
    return {
        {at.dataHome / "Ambrel", at.dataHome},
        {at.dataHome / "Ambrel-dev", at.dataHome},
        {at.launcherFolder(), at.home},
        {at.legacyLauncherFolder(), at.home},
        {at.configHome / "Ambrel", at.configHome},
        {at.cacheHome / "Ambrel", at.cacheHome},
        {at.dialogLog(), at.stateHome},
        {at.desktopEntries() / SchemeRegistration::entryName, at.dataHome},
    };
}

// A violation turns into false, so planning skips the item and the runner logs it as skipped,
// instead of either one stopping.
bool passesLinkCheck(const fs::path& url, const fs::path& root)
{
    try {
        SafePaths::checkNoSymlinks(url, root);
        return true;
    } catch (const SafePaths::Violation&) {
        return false;
    }
}

// The names of a folder, sorted so that the plan reads the same on every run; empty when it cannot be listed.
std::vector<std::string> listing(const fs::path& folder)
{
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return {};
    try {
        auto names = folderEntryNames(fd.get(), folder);
        std::sort(names.begin(), names.end());
        return names;
    } catch (const fs::filesystem_error&) {
        return {};
    }
}

std::uint64_t sumBelow(UniqueFd folder)
{
    // On success the DIR owns the descriptor, so UniqueFd gives it up and closedir closes it. On
    // failure UniqueFd still closes it.
    DIR* dir = ::fdopendir(folder.get());
    if (!dir)
        return 0;
    folder.release();
    std::uint64_t sum = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        // Entries that vanish or can't be looked at add nothing. Links are never followed.
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Counts allocated blocks of 512 bytes, not the apparent size: a sparse disk image with 2
        // GB written counts about 2 GB.
        if (S_ISREG(info.st_mode))
            sum += std::uint64_t(info.st_blocks) * 512;
        else if (S_ISDIR(info.st_mode))
            sum += sumBelow(UniqueFd(::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
    }
    ::closedir(dir);
    return sum;
}

std::string reason(const std::exception& error)
{
    // A system error gives its code's message alone.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code().message();
    return error.what();
}

// Our URL handler leaves the user's mimeapps.list; every other line stays as it was.
void forgetSchemeHandler(const Locations& at)
{
    const fs::path list = at.mimeAppsList();
    // The list is rewritten only when it is a regular entry, not a link, reached without links
    // from the configuration folder.
    if (!isRealEntry(list) || isSymlink(list) || !passesLinkCheck(list, at.configHome))
        return;
    const auto text = readFileText(list);
    if (!text)
        return;
    const std::string without = SchemeRegistration::withoutDefaultHandler(*text);
    // The file is written only when our line was there.
    if (without != *text)
        writeFileAtomically(list, without, 0644);
}

// A launcher's desktop entry follows from its path alone, so it goes with the launcher.
void removeLauncherEntry(const fs::path& launcher, const Locations& at)
{
    // The entry's name follows from the launcher's path, so it can still be found after the
    // launcher is in the Trash.
    const fs::path entry = at.desktopEntries() / DesktopEntry::fileName(launcher);
    if (isRealEntry(entry) && passesLinkCheck(entry, at.dataHome))
        removeTree(entry);
}

// Collects items in removal order. Each data folder contributes its VM bundles, then its other
// entries, then its VMs folder and itself. Next come the launchers and their folders, and last the
// preferences, caches, dialog log and scheme entry.
class Planner {
public:
    explicit Planner(const Locations& at) : at_(at) {}

    UninstallPlan build(const std::vector<MigratedApp>& migrated, const std::optional<fs::path>& shimFolder)
    {
        for (std::string_view name : dataNames)
            addDataFolder(std::string(name));
        // Launchers are verified against the given shim folder when there is one.
        const fs::path launchers = shimFolder.value_or(at_.launcherFolder());
        for (const auto& app : migrated) {
            const fs::path shim = SafePaths::standardized(app.shimPath);
            // Only a file ShimVerifier recognizes as this app's launcher is planned. Anything else
            // the user put there stays.
            if (ShimVerifier::isShim(shim, app.bundleID, launchers))
                addChecked(shim, L("Launcher: {}", app.name), Kind::shim, allocatedSize(shim));
        }
        // Both launcher folders are planned with 0 bytes. The runner removes each one only if
        // nothing but dot files is left in it.
        for (const fs::path& folder : {launchers, at_.legacyLauncherFolder()})
            if (isRealEntry(folder))
                plan_.items.push_back({folder, L("“{}” folder (if empty)", folder.filename().string()), 0, Kind::shim});
        const std::pair<fs::path, std::string> files[] = {
            {at_.configHome / "Ambrel", L("Preferences")},
            {at_.cacheHome / "Ambrel", L("Caches")},
            {at_.dialogLog(), L("Dialog text log")},
            {at_.desktopEntries() / SchemeRegistration::entryName, L("Desktop entry")},
        };
        for (const auto& [url, label] : files)
            addChecked(url, label, Kind::preferences, allocatedSize(url));
        return std::move(plan_);
    }

private:
    void addDataFolder(const std::string& name)
    {
        const fs::path folder = at_.dataHome / name;
        // For a data folder that is a link, only the link is planned. Nothing behind it is listed
        // or sized.
        if (isSymlink(folder)) {
            plan_.items.push_back({folder, L("{} folder link (only the link is removed; its target stays)", name), 0, Kind::link});
            return;
        }
        const fs::path vms = folder / "VMs";
        for (const auto& entry : listing(vms)) {
            const fs::path bundle = vms / entry;
            if (bundle.extension() == ".ambvm")
                addChecked(bundle, L("Virtual Mac “{}”", bundle.stem().string()), Kind::vm, allocatedSize(bundle));
        }
        const bool simulation = name != "Ambrel";
        for (const auto& entry : listing(folder)) {
            const fs::path url = folder / entry;
            // The VMs folder's bundles were planned above, and the folder itself goes after its
            // contents.
            if (entry == "VMs")
                continue;
            if (entry == "Shared") {
                addChecked(url, L("Ambrel’s shared folder (copies you chose to open) — moved to the Trash"), Kind::documents,
                           allocatedSize(url));
                continue;
            }
            const std::string label = simulation ? L("Simulation data: {}", entry) : L("Ambrel data: {}", entry);
            std::uint64_t bytes = allocatedSize(url);
            // Simulation's guest keeps its copies of opened documents inside its own folder: they go to the Trash
            // like the shared folder's, and are counted there once.
            const fs::path guestShare = url / "Shared";
            // When the guest's shared folder is planned, its size is taken off sim-guest's,
            // clamped at 0, so it counts once. A 5 GB sim-guest with 2 GB shared gives items of 2
            // GB and 3 GB.
            if (entry == "sim-guest" && isRealEntry(guestShare) && !isSymlink(guestShare)
                && addChecked(guestShare, L("Simulation’s shared folder (copies you chose to open) — moved to the Trash"),
                              Kind::documents, allocatedSize(guestShare)))
                bytes -= std::min(bytes, plan_.items.back().bytes);
            addChecked(url, label, Kind::data, bytes);
        }
        // These folders follow their contents with 0 bytes, so the runner reaches them last.
        addChecked(vms, L("{} virtual Mac folder", name), Kind::data, 0);
        addChecked(folder, L("{} folder", name), Kind::data, 0);
    }

    bool addChecked(const fs::path& url, std::string label, Kind kind, std::uint64_t bytes)
    {
        // An item outside every location is checked from home.
        if (!isRealEntry(url) || !passesLinkCheck(url, rootOf(url, at_).value_or(at_.home)))
            return false;
        plan_.items.push_back({url, std::move(label), bytes, kind});
        return true;
    }

    const Locations& at_;
    UninstallPlan plan_;
};

// Carries out a plan in order, collecting log lines and the copies the Trash refused.
class Runner {
public:
    Runner(const Locations& at, const MoveToTrash& moveToTrash) : at_(at), moveToTrash_(moveToTrash) {}

    std::vector<std::string> run(const UninstallPlan& plan)
    {
        for (const auto& item : plan.items) {
            const auto root = rootOf(item.url, at_);
            // An item no location contains is skipped without a log line.
            if (!root)
                continue;
            // A link item is removed only while it still is a link. Only the link goes; its target
            // stays.
            if (item.kind == Kind::link) {
                if (isSymlink(item.url))
                    act(item, [&] {
                        if (::unlink(item.url.c_str()) != 0)
                            throw std::system_error(errno, std::generic_category(), item.url.string());
                    });
                continue;
            }
            if (!isRealEntry(item.url) || !passesLinkCheck(item.url, *root)) {
                lines_.push_back("skipped " + item.label + " (changed since planning)");
                continue;
            }
            // Relies on documents items coming before the folders holding them. A folder still
            // holding refused copies is kept whole.
            if (holdsKeptCopies(item.url)) {
                lines_.push_back("could not remove " + item.label + ": it holds copies not moved to the Trash");
                continue;
            }
            remove(item);
        }
        return std::move(lines_);
    }

private:
    void remove(const UninstallPlan::Item& item)
    {
        switch (item.kind) {
        case Kind::documents:
            // Refused copies are remembered so that no later item deletes the folder holding them.
            if (!trash(item))
                keptCopies_.push_back(item.url);
            return;
        case Kind::shim:
            // An app launcher goes to the Trash, and only then is its desktop entry deleted. A
            // failure is logged for the entry, but success is not.
            if (item.url.extension() == ".app") {
                if (trash(item))
                    act(item, [&] { removeLauncherEntry(item.url, at_); }, false);
                return;
            }
            // Launcher folders and other shims that are not apps.
            removeIfOnlyHidden(item);
            return;
        default:
            act(item, [&] {
                removeTree(item.url);
                // Removing our scheme entry also drops its line from mimeapps.list. Because this
                // runs in the same act, a failure there is logged for this item.
                if (item.url == at_.desktopEntries() / SchemeRegistration::entryName)
                    forgetSchemeHandler(at_);
            });
        }
    }

    bool trash(const UninstallPlan::Item& item)
    {
        if (const auto refusal = moveToTrash_(item.url)) {
            lines_.push_back("could not remove " + item.label + ": " + *refusal);
            return false;
        }
        lines_.push_back("removed " + item.label);
        return true;
    }

    void removeIfOnlyHidden(const UninstallPlan::Item& item)
    {
        UniqueFd fd(::open(item.url.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd)
            return;
        std::vector<std::string> names;
        try {
            names = folderEntryNames(fd.get(), item.url);
        } catch (const fs::filesystem_error&) {
            return;
        }
        // Any visible name keeps the folder. An empty folder, or one holding only dot files, is
        // removed.
        if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.front() != '.'; }))
            return;
        act(item, [&] { removeTree(item.url); });
    }

    // Runs one removal and logs its outcome; with `logSuccess` false only a failure is logged.
    template <typename Action>
    void act(const UninstallPlan::Item& item, Action action, bool logSuccess = true)
    {
        try {
            action();
            if (logSuccess)
                lines_.push_back("removed " + item.label);
        } catch (const std::exception& error) {
            lines_.push_back("could not remove " + item.label + ": " + reason(error));
        }
    }

    bool holdsKeptCopies(const fs::path& url) const
    {
        // The trailing slash keeps "/d/Ambrel" from matching a copy kept in "/d/Ambrel-dev/…". A
        // folder matches only copies strictly inside it.
        const std::string prefix = url.string() + "/";
        return std::any_of(keptCopies_.begin(), keptCopies_.end(),
                           [&](const fs::path& kept) { return kept.string().rfind(prefix, 0) == 0; });
    }

    const Locations& at_;
    const MoveToTrash& moveToTrash_;
    std::vector<std::string> lines_;
    std::vector<fs::path> keptCopies_;
};

} // namespace

Locations Locations::system()
{
    return {Folders::home(), Folders::applicationSupport(), Folders::configuration(), Folders::caches(), Folders::state()};
}

fs::path Locations::launcherFolder() const { return home / "Applications" / std::string(ShimNaming::folderName); }

fs::path Locations::legacyLauncherFolder() const
{
    return home / "Applications" / std::string(ShimNaming::legacyFolderName);
}

UninstallPlan plan(const Locations& locations, const std::vector<MigratedApp>& migrated,
                   const std::optional<fs::path>& shimFolder)
{
    return Planner(locations).build(migrated, shimFolder);
}

std::vector<std::string> run(const UninstallPlan& plan, const Locations& locations, const MoveToTrash& moveToTrash)
{
    return Runner(locations, moveToTrash).run(plan);
}

std::optional<fs::path> rootOf(const fs::path& url, const Locations& locations)
{
    const std::string path = SafePaths::standardized(url.string());
    for (const auto& location : locationsOf(locations)) {
        const std::string base = SafePaths::standardized(location.path.string());
        // Paths are compared standardized and by whole components, so "/d/Ambrel-dev" is not
        // inside "/d/Ambrel". The returned root is the location's, also standardized.
        if (path == base || path.rfind(base + "/", 0) == 0)
            return fs::path(SafePaths::standardized(location.root.string()));
    }
    return std::nullopt;
}

bool isUnderAmbrelLocations(const fs::path& url, const Locations& locations)
{
    return rootOf(url, locations).has_value();
}

bool isSymlink(const fs::path& url)
{
    struct stat info {};
    return ::lstat(url.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isRealEntry(const fs::path& url)
{
    struct stat info {};
    // An entry that exists counts unless it is a link.
    if (::lstat(url.c_str(), &info) == 0)
        return !S_ISLNK(info.st_mode);
    // Something is there that cannot be looked at: it counts as real.
    return errno != ENOENT && errno != ENOTDIR;
}

std::uint64_t allocatedSize(const fs::path& url)
{
    struct stat info {};
    // Files and links count their own blocks. A folder sums what lies below it, without its own
    // blocks, and anything else gives 0.
    if (::lstat(url.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)))
        return std::uint64_t(info.st_blocks) * 512;
    return sumBelow(UniqueFd(::open(url.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
}

} // namespace amb::Uninstaller
