/*
 * Locates the guest tools package shipped with the program and copies it into a share folder. The
 * no-argument bundledGuestTools() derives the resources folder from /proc/self/exe and defers to
 * the path-taking overload, which only checks that the package exists. stageGuestTools() removes
 * any previous copy, copies the package into a work folder inside the share, and moves it in from
 * there.
 */
#include "AmbVM/SetupStaging.h"

#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Migration/ScopedFolder.h"
#include "AmbCore/Migration/ShareIO.h"
#include "AmbCore/Migration/TreeCopy.h"

#include <string>

namespace amb::SetupStaging {
namespace fs = std::filesystem;

std::optional<fs::path> bundledGuestTools()
{
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    // For a program at /opt/x/bin/app, this looks in /opt/x/share/ambrel.
    return bundledGuestTools(program.parent_path().parent_path() / "share" / "ambrel");
}

std::optional<fs::path> bundledGuestTools(const fs::path& resources)
{
    const fs::path package = resources / (std::string(resourceName) + "." + std::string(resourceExtension));
    std::error_code ec;
    // A link counts as present even when it dangles. A status error counts as absent.
    if (!fs::exists(fs::symlink_status(package, ec)))
        return std::nullopt;
    return package;
}

fs::path stageGuestTools(const fs::path& package, const fs::path& share)
{
    const std::string name(packageFileName);
    fs::create_directories(share);
    const fs::path target = share / name;
    // Runs before the old copy is removed and before anything is copied.
    SafePaths::checkNoSymlinks(target, share);
    ShareIO::remove(name, {}, share);
    const ScopedFolder work(ShareIO::makeWorkFolder(share));
    // The copy is built under the work folder and only then moved to the target name in the share.
    TreeCopy::copy(package, work.path() / name);
    ShareIO::moveIn(work.path() / name, {}, share);
    return target;
}

} // namespace amb::SetupStaging
