/*
 * Checks that an app may be kept, finds its preferences file and support folder below the home,
 * sizes everything by allocated blocks, and stages or removes its copy in the share's Migrate
 * folder. `plan` only reads. `stage` and `unstage` first require the plan's shareFolder to be this
 * share's Migrate/<bundle id>, so a plan read back from JSON cannot point elsewhere. Sizing walks
 * folders through open descriptors, following no link below the starting path.
 */
#include "AmbCore/Migration/MigrationPlanner.h"

#include "AmbCore/Migration/FolderEntries.h"
#include "AmbCore/Migration/MigrationError.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Migration/ScopedFolder.h"
#include "AmbCore/Migration/ShareIO.h"
#include "AmbCore/Migration/TreeCopy.h"
#include "AmbCore/Support/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amb {
namespace fs = std::filesystem;
namespace {

// Components of the share's Migrate folder, in the form ShareIO::remove and moveIn take.
const std::vector<std::string> migrateComponents = {"Migrate"};

std::string lastComponent(std::string_view path)
{
    const auto parts = SafePaths::pathComponents(path);
    return parts.empty() ? std::string() : std::string(parts.back());
}

// Uses lstat, so a link is examined itself: a linked preferences file or support folder is never
// planned.
std::optional<struct stat> examined(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

std::optional<std::string> plannedPrefs(const fs::path& home, const std::string& bundleID)
{
    const fs::path candidate = home / "Library/Preferences" / (bundleID + ".plist");
    const auto info = examined(candidate);
    if (!info || !S_ISREG(info->st_mode))
        return std::nullopt;
    return candidate.string();
}

std::optional<std::string> plannedSupport(const fs::path& home, const AppBundleInfo& app, const std::string& bundleID)
{
    const fs::path base = home / "Library/Application Support";
    // Tried in this order, and the first existing folder wins: the app's name, its bundle
    // identifier, then the bundle's file name without extension ("Foo.app" gives "Foo"). Names
    // that SafePaths does not take as one component are skipped.
    const std::string names[] = {app.name, bundleID, fs::path(lastComponent(app.path)).stem().string()};
    for (const std::string& name : names) {
        if (!SafePaths::isSingleComponent(name))
            continue;
        const fs::path candidate = base / name;
        if (const auto info = examined(candidate); info && S_ISDIR(info->st_mode))
            return candidate.string();
    }
    return std::nullopt;
}

std::uint64_t allocated(const struct stat& info)
{
    // st_blocks counts 512-byte units, so 8 blocks give 4096 bytes, and a sparse file counts less
    // than its length.
    return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

// Sum of the allocated sizes below an open folder; folders themselves count 0, unreadable parts 0.
std::uint64_t folderSize(int folderFd)
{
    std::vector<std::string> names;
    try {
        // An unreadable folder adds 0 instead of failing the estimate.
        names = folderEntryNames(folderFd, {});
    } catch (const fs::filesystem_error&) {
        return 0;
    }
    std::uint64_t total = 0;
    for (const std::string& name : names) {
        struct stat info {};
        // Links are not followed: a link counts its own blocks and is never descended.
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(info.st_mode)) {
            total += allocated(info);
            continue;
        }
        // If the entry became a link after fstatat, O_NOFOLLOW makes openat fail; a folder that
        // cannot be opened adds 0.
        const UniqueFd child(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child)
            total += folderSize(child.get());
    }
    return total;
}

} // namespace

MigrationPlan MigrationPlanner::plan(const AppBundleInfo& app, bool allowNonIntel) const
{
    // The checks run in this order, so a non-Intel app without an identifier reports notIntelOnly.
    if (!allowNonIntel && app.archClass != ArchClass::intelOnly)
        throw MigrationError::notIntelOnly(app.name);
    if (!app.bundleID || app.bundleID->empty())
        throw MigrationError::noBundleID(app.name);
    const std::string& bundleID = *app.bundleID;
    if (!SafePaths::isValidBundleID(bundleID))
        throw MigrationError::unsafe("invalid bundle identifier " + bundleID);

    MigrationPlan plan;
    plan.appPath = app.path;
    plan.bundleID = bundleID;
    plan.appName = app.name;
    plan.prefsPath = plannedPrefs(home, bundleID);
    plan.supportPath = plannedSupport(home, app, bundleID);
    // Built from the share root and the bundle identifier, the same shape checkStagingFolder later
    // demands.
    plan.shareFolder = (shareRoot / "Migrate" / bundleID).string();
    // Sized before anything is copied, and a path that cannot be read counts 0.
    plan.estimatedBytes = size(app.path);
    if (plan.prefsPath)
        plan.estimatedBytes += size(*plan.prefsPath);
    if (plan.supportPath)
        plan.estimatedBytes += size(*plan.supportPath);
    return plan;
}

std::uint64_t MigrationPlanner::size(const fs::path& path)
{
    struct stat info {};
    // Unlike the walk below, stat follows a link given as the path itself, so a linked app is
    // sized by its target.
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    if (!S_ISDIR(info.st_mode))
        return allocated(info);
    const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder ? folderSize(folder.get()) : 0;
}

namespace {

// The plan's staging folder must lie directly in this share's Migrate folder and be named after the app.
void checkStagingFolder(const MigrationPlan& plan, const fs::path& shareRoot)
{
    // Share "/s" and bundle "com.x" accept only a shareFolder that standardizes to
    // "/s/Migrate/com.x". Both "/s/Migrate/other" and "/s/Migrate/com.x/sub" throw.
    const std::string destination = SafePaths::standardized(plan.shareFolder);
    const std::string migrateRoot = SafePaths::standardized((shareRoot / "Migrate").string());
    const size_t slash = destination.rfind('/');
    const std::string parent = slash == 0 ? "/" : destination.substr(0, slash);
    if (!SafePaths::isValidBundleID(plan.bundleID) || parent != migrateRoot
        || destination.substr(slash + 1) != plan.bundleID)
        throw MigrationError::unsafe("staging folder " + destination);
}

} // namespace

void MigrationPlanner::stage(const MigrationPlan& plan) const
{
    checkStagingFolder(plan, shareRoot);
    // The earlier staging is removed before anything new is built, so if a copy then fails the
    // share holds no staging for the app.
    ShareIO::remove(plan.bundleID, migrateComponents, shareRoot);
    // The copy is assembled in a work folder from ShareIO, in a subfolder named after the bundle
    // identifier, which is the name it enters Migrate under.
    const ScopedFolder work(ShareIO::makeWorkFolder(shareRoot));
    const fs::path staged = work.path() / plan.bundleID;
    fs::create_directory(staged);
    // Each copy is named by the last component of its shared path, so the staged names match
    // sharedAppPath, sharedPrefsPath and sharedSupportPath.
    TreeCopy::copy(plan.appPath, staged / lastComponent(plan.sharedAppPath()));
    if (const auto prefs = plan.sharedPrefsPath())
        fs::copy_file(*plan.prefsPath, staged / lastComponent(*prefs));
    if (const auto support = plan.sharedSupportPath())
        TreeCopy::copy(*plan.supportPath, staged / lastComponent(*support));
    ShareIO::moveIn(staged, migrateComponents, shareRoot);
}

void MigrationPlanner::unstage(const MigrationPlan& plan) const
{
    // The same check as in stage, so a plan whose shareFolder points elsewhere deletes nothing.
    checkStagingFolder(plan, shareRoot);
    ShareIO::remove(plan.bundleID, migrateComponents, shareRoot);
}

} // namespace amb
