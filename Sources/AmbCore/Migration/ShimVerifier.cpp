/*
 * Accepts a bundle as a launcher only after checking its location, the bundle entry itself, then
 * its Info.plist keys. verify applies the same test to a running process's bundle.
 */
#include "AmbCore/Migration/ShimVerifier.h"

#include "AmbCore/Migration/LauncherFolders.h"
#include "AmbCore/Migration/SafePaths.h"
#include "AmbCore/Model/ShimNaming.h"
#include "AmbCore/Scanner/InfoPlist.h"

#include <sys/stat.h>

namespace amb::ShimVerifier {

bool isShim(const std::filesystem::path& bundle, std::string_view bundleID, const std::filesystem::path& folder)
{
    const std::filesystem::path standardized = SafePaths::standardized(bundle.string());
    // Only the parent is resolved; the bundle's own name is kept so the lstat below can tell
    // whether it is itself a link.
    const std::string parent = SafePaths::resolvedPath(standardized.parent_path().string());
    const std::string accepted[] = {
        SafePaths::resolvedPath(folder.string()),
        SafePaths::resolvedPath(LauncherFolders::legacy().string()),
    };

    struct stat status {};
    // A missing bundle fails here too.
    if (::lstat(standardized.c_str(), &status) != 0 || S_ISLNK(status.st_mode))
        return false;
    // Directly inside: a bundle nested deeper has a different parent and fails.
    if (parent != accepted[0] && parent != accepted[1])
        return false;

    const auto plist = InfoPlist::readDictionary(standardized / "Contents" / "Info.plist");
    if (!plist)
        return false;
    // A missing key gives no value and so never equals bundleID.
    if (InfoPlist::stringValue(plist.get(), "AmbTargetBundleID") != bundleID)
        return false;
    const auto identifier = InfoPlist::stringValue(plist.get(), "CFBundleIdentifier");
    return identifier && identifier->starts_with(ShimNaming::bundleIDPrefix);
}

std::optional<RunningApplication> verify(const RunningApplication& application, std::string_view bundleID,
                                         const std::filesystem::path& folder)
{
    // A bare process without a bundle is never a launcher.
    if (!application.bundleURL || !isShim(*application.bundleURL, bundleID, folder))
        return std::nullopt;
    return application;
}

} // namespace amb::ShimVerifier
