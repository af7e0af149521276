/*
 * Installs an app bundle that sits in the shared folder into the apps folder. installInTurn checks
 * the bundle identifier, resolves the source inside the share, and checks the ".app" extension and
 * the identifier read from the bundle. It then copies the bundle fresh or, when something is
 * already at the destination, swaps it in through a staging folder with one atomic exchange.
 * Preferences are imported next, written straight to a file in simulation and otherwise through
 * the injected tool runner, and the support folder is copied last. install first takes the
 * identifier's turn in the shared locks; installInTurn expects the caller to hold it already.
 */
#include "AmbAgent/Apps/AppInstaller.h"

#include "AmbAgent/Apps/InstallError.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Migration/ScopedFolder.h"
#include "AmbCore/Migration/TreeCopy.h"
#include "AmbCore/Scanner/AppBundleInfo.h"
#include "AmbCore/Scanner/InfoPlist.h"
#include "AmbCore/Scanner/RegularFile.h"
#include "AmbCore/Support/AtomicFile.h"
#include "AmbCore/Support/Uuid.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace amb {
namespace fs = std::filesystem;
namespace {

// lstat does not follow links, so a dangling link or any other file counts as something present.
bool anythingAt(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Splits by the share's own rule; an empty string when the path has no components.
std::string lastComponent(const fs::path& path)
{
    const auto parts = SafePaths::pathComponents(path.native());
    return parts.empty() ? std::string() : std::string(parts.back());
}

// The preferences file; one larger than property lists are read at all is refused with its own text.
std::string readPreferences(const fs::path& file)
{
    const auto opened = RegularFile::open(file);
    if (opened.size > InfoPlist::maxBytes)
        throw InstallError::badPreferences(lastComponent(file) + " is larger than 16 MiB");
    const auto bytes = RegularFile::read(opened.fd.get(), 0, static_cast<size_t>(opened.size));
    return std::string(bytes.begin(), bytes.end());
}

// A hidden folder inside the apps folder: beside the destination, so the final exchange never crosses file
// systems.
constexpr std::string_view stagingPrefix = ".amb-install-";

fs::path makeStagingFolder(const fs::path& appsDir)
{
    // A random UUID in the name keeps concurrent installs apart, and mkdir fails rather than reuse
    // an existing folder; mode 0700 gives access to the owner only.
    fs::path folder = appsDir / (std::string(stagingPrefix) + randomUuidString());
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw fs::filesystem_error("cannot create folder", folder, std::error_code(errno, std::generic_category()));
    return folder;
}

} // namespace

// Always throws, so with this runner a non-simulation preferences import fails with
// function_not_supported, after the app has been copied.
int AppInstaller::toolUnavailable(const std::string& program, const std::vector<std::string>&)
{
    throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                            "cannot run " + program + " on this platform");
}

AppInstaller::AppInstaller(Folders folders, std::shared_ptr<InstallLocks> locks, ToolRunner runTool)
    : folders_(std::move(folders)), locks_(std::move(locks)), runTool_(std::move(runTool))
{
}

bool AppInstaller::isValidBundleID(std::string_view bundleID)
{
    // An id such as "-x" is refused even if the share's rule takes it, so it can never reach the
    // import tool as an option.
    return SafePaths::isValidBundleID(bundleID) && bundleID.front() != '-';
}

fs::path AppInstaller::resolveInShare(const std::string& path) const
{
    // Both sides are resolved, so a link inside the share that points out of it is caught; the
    // added "/" refuses the share root itself and a sibling such as "/share2" for "/share".
    const std::string root = SafePaths::resolvedPath(folders_.sharedDir);
    const std::string resolved = SafePaths::resolvedPath(path);
    if (!resolved.starts_with(root + "/"))
        throw InstallError::outsideShare(path);
    return resolved;
}

void AppInstaller::removeLeftovers(const fs::path& appsDir)
{
    std::error_code error;
    // Iteration stops at the first error, so any leftovers after that entry stay in place.
    for (fs::directory_iterator entry(appsDir, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path path = entry->path();
        struct stat info {};
        // Only real directories (lstat, no links) with the staging prefix that the effective user
        // owns are removed; everything else is skipped.
        if (!path.filename().string().starts_with(stagingPrefix) || ::lstat(path.c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

fs::path AppInstaller::install(const InstallRequest& request) const
{
    if (!isValidBundleID(request.bundleID))
        throw InstallError::badBundleID(request.bundleID);
    // The hold keeps the identifier's turn until installInTurn returns or throws.
    const InstallLocks::Hold hold(*locks_, request.bundleID);
    return installInTurn(request);
}

fs::path AppInstaller::installInTurn(const InstallRequest& request) const
{
    // Checked again because the queue calls installInTurn directly, without going through install.
    if (!isValidBundleID(request.bundleID))
        throw InstallError::badBundleID(request.bundleID);
    const fs::path source = resolveInShare(request.sharedAppPath);
    if (source.extension() != ".app")
        throw InstallError::notAnApp(request.sharedAppPath);
    // The identifier is read from the bundle itself, so a share path that names another app is
    // refused.
    if (const auto found = AppBundleInfo::read(source).bundleID; found != request.bundleID)
        throw InstallError::bundleIDMismatch(request.bundleID, found);

    fs::create_directories(folders_.appsDir);
    // The name comes from the resolved source, so for a link the apps folder gets the target's
    // name.
    const fs::path destination = fs::path(folders_.appsDir) / lastComponent(source);
    if (!anythingAt(destination)) {
        TreeCopy::copy(source, destination);
    } else {
        // An existing bundle under that name must be the same app; an install never replaces a
        // different app that happens to share the file name.
        if (const auto existing = AppBundleInfo::read(destination).bundleID; existing != request.bundleID)
            throw InstallError::bundleIDMismatch(request.bundleID, existing);
        replace(source, destination);
    }

    // The preferences path is resolved inside the share here; the support path is resolved inside
    // copySupport.
    if (request.sharedPrefsPath)
        importPreferences(resolveInShare(*request.sharedPrefsPath), request.bundleID);
    if (request.sharedSupportPath)
        copySupport(*request.sharedSupportPath);
    return destination;
}

void AppInstaller::replace(const fs::path& source, const fs::path& destination) const
{
    const ScopedFolder staging(makeStagingFolder(folders_.appsDir));
    const fs::path staged = staging.path() / destination.filename();
    // The copy goes to staging first, so a failed copy leaves the installed app untouched.
    TreeCopy::copy(source, staged);
    // One exchange: the guest sees the old app or the new one, never neither. The old one is deleted with
    // the staging folder.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) != 0)
        throw fs::filesystem_error("cannot replace", staged, destination,
                                   std::error_code(errno, std::generic_category()));
}

void AppInstaller::importPreferences(const fs::path& file, const std::string& bundleID) const
{
    const std::string bytes = readPreferences(file);
    if (!InfoPlist::isDictionary(bytes))
        throw InstallError::badPreferences(lastComponent(file) + " is not a dictionary property list");
    // In simulation no tool runs; the bytes become prefsDir/<bundleID>.plist.
    if (folders_.isSimulation) {
        writeFileAtomically(fs::path(folders_.prefsDir) / (bundleID + ".plist"), bytes);
        return;
    }
    // The "--" ends the options, so the id and the path are always taken as arguments; a non-zero
    // status, such as 1, becomes "defaults import exited 1".
    const int status = runTool_(std::string(importTool), {"import", "--", bundleID, file.string()});
    if (status != 0)
        throw InstallError::badPreferences("defaults import exited " + std::to_string(status));
}

void AppInstaller::copySupport(const std::string& sharedSupportPath) const
{
    const fs::path source = resolveInShare(sharedSupportPath);
    const std::string name = lastComponent(source);
    // The folder name is refused when it is empty, "." or "..", or holds a "/".
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw InstallError::outsideShare(sharedSupportPath);
    fs::create_directories(folders_.supportDir);
    // Anything already at the destination, even a link, skips the copy entirely; nothing is
    // merged.
    const fs::path destination = fs::path(folders_.supportDir) / name;
    // The guest's own data wins.
    if (!anythingAt(destination))
        TreeCopy::copy(source, destination);
}

} // namespace amb
