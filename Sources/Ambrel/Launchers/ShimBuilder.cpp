/*
 * Builds a launcher bundle for an app. It checks the stub executable and the app's bundle
 * identifier, then picks a free or reusable path in the launcher folder. Into a new Contents tree
 * it copies the stub, any localized strings and the icon, then writes a fresh Info.plist. Only
 * then is the bundle signed. Last comes the desktop entry, which is read back from the finished
 * bundle's Info.plist. Path choice reuses a launcher built for the same target; when another app's
 * launcher holds the plain name, it tries "<name> (<id>)"; anything else is refused with EEXIST.
 */
#include "Ambrel/Launchers/ShimBuilder.h"

#include "Ambrel/Launchers/DesktopEntry.h"
#include "Ambrel/Launchers/ShimError.h"
#include "Ambrel/Launchers/ShimInfoPlist.h"
#include "AmbCore/Migration/LauncherFolders.h"
#include "AmbCore/Migration/MigrationError.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Model/ShimNaming.h"
#include "AmbCore/Support/Localization.h"

#include <plist/plist.h>

#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace amb {
namespace {

namespace fs = std::filesystem;

constexpr const char* stubName = "AmbrelShim";

// What occupies a candidate path.
struct Occupant {
    enum class Kind { nothing, foreign, launcher } kind = Kind::nothing;
    std::string target; // launcher: its AmbTargetBundleID
};

Occupant existingTarget(const fs::path& candidate)
{
    struct stat status {};
    // lstat counts anything at the path as occupied, a dangling symbolic link included.
    if (::lstat(candidate.c_str(), &status) != 0)
        return {};
    const auto plist = InfoPlist::readDictionary(candidate / "Contents" / "Info.plist");
    const auto target = InfoPlist::stringValue(plist.get(), "AmbTargetBundleID");
    // A missing or unreadable Info.plist, or one without the target key, makes the occupant
    // foreign, and foreign occupants are never removed.
    if (!target)
        return {Occupant::Kind::foreign, {}};
    return {Occupant::Kind::launcher, *target};
}

bool regularFile(const fs::path& path)
{
    struct stat status {};
    // lstat rejects symbolic links, so only regular files themselves are copied.
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool executableFile(const fs::path& path)
{
    struct stat status {};
    // stat follows links here; the stub must resolve to a regular file the process may execute.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

[[noreturn]] void throwExists(const fs::path& path)
{
    throw std::system_error(EEXIST, std::generic_category(), path.string());
}

fs::path chooseTarget(const fs::path& folder, const std::string& name, const std::string& bundleID)
{
    fs::path candidate = folder / ShimNaming::bundleName(name);
    Occupant occupant = existingTarget(candidate);
    // For example, if a launcher for com.y.notes holds the plain name "Notes", the app com.x.notes
    // tries bundleName("Notes (com.x.notes)") instead.
    if (occupant.kind == Occupant::Kind::launcher && occupant.target != bundleID) {
        // The whole "<name> (<id>)" is one name, so nothing in it can add a path component.
        candidate = folder / ShimNaming::bundleName(name + " (" + bundleID + ")");
        occupant = existingTarget(candidate);
    }
    switch (occupant.kind) {
    case Occupant::Kind::nothing: return candidate;
    case Occupant::Kind::launcher:
        if (occupant.target == bundleID) {
            // An earlier launcher for the same target is removed so the bundle is rebuilt in place
            // from scratch.
            fs::remove_all(candidate);
            return candidate;
        }
        break;
    case Occupant::Kind::foreign: break;
    }
    // Reached for a foreign occupant, or when the fallback name also belongs to a different
    // target.
    throwExists(candidate);
}

void setString(plist_t dict, const char* key, const std::string& value)
{
    // libplist's dictionary takes ownership of the new string node.
    plist_dict_set_item(dict, key, plist_new_string(value.c_str()));
}

// The thirteen keys every launcher has.
InfoPlist::Node fixedKeys(const AppBundleInfo& app, const std::string& bundleID)
{
    InfoPlist::Node dict(plist_new_dict());
    plist_t d = dict.get();
    // The launcher gets its own derived identifier; the target's identifier is kept under
    // AmbTargetBundleID, which `existingTarget` reads back.
    setString(d, "CFBundleIdentifier", ShimNaming::bundleID(bundleID));
    setString(d, "CFBundleName", app.name);
    setString(d, "CFBundleDisplayName", app.name);
    setString(d, "CFBundleExecutable", stubName);
    setString(d, "CFBundlePackageType", "APPL");
    setString(d, "CFBundleShortVersionString", app.version.value_or("1.0"));
    setString(d, "CFBundleVersion", "1");
    setString(d, "LSMinimumSystemVersion", "14.0");
    plist_dict_set_item(d, "NSHighResolutionCapable", plist_new_bool(1));
    setString(d, "AmbTargetBundleID", bundleID);
    setString(d, "AmbOriginalPath", app.path);
    setString(d, "CFBundleDevelopmentRegion", "en");
    const plist_t languages = plist_new_array();
    // One entry per supported language, matching the .lproj folders copied in `build`.
    for (const auto language : Localization::supportedLanguages)
        plist_array_append_item(languages, plist_new_string(std::string(language).c_str()));
    plist_dict_set_item(d, "CFBundleLocalizations", languages);
    return dict;
}

void writePlain(const fs::path& file, const std::string& contents)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << contents;
    // Closing before the check makes flush errors count too; errno may be 0 here, hence the EIO
    // fallback.
    out.close();
    if (!out)
        throw std::system_error(errno ? errno : EIO, std::generic_category(), file.string());
}

} // namespace

fs::path ShimBuilder::defaultFolder()
{
    return LauncherFolders::current();
}

fs::path ShimBuilder::legacyFolder()
{
    return LauncherFolders::legacy();
}

fs::path ShimBuilder::build(const AppBundleInfo& app) const
{
    // Checked before anything is created on disk.
    if (!executableFile(shimExecutable))
        throw ShimError::missingShimExecutable(shimExecutable.string());
    if (!app.bundleID)
        throw MigrationError::noBundleID(app.name);
    const std::string& bundleID = *app.bundleID;
    // Validated before it appears in any path, including the fallback bundle name.
    if (!SafePaths::isValidBundleID(bundleID))
        throw MigrationError::unsafe("invalid bundle identifier " + bundleID);

    fs::create_directories(folder);
    const fs::path bundle = chooseTarget(folder, app.name, bundleID);
    const fs::path contents = bundle / "Contents";
    const fs::path resources = contents / "Resources";
    fs::create_directories(contents / "MacOS");
    fs::create_directories(resources);
    const fs::path stub = contents / "MacOS" / stubName;
    // copy_file fails when the target exists; the bundle path was either free or just removed, so
    // the stub is always new.
    fs::copy_file(shimExecutable, stub);

    const fs::path keptContents = fs::path(app.path) / "Contents";
    const auto kept = InfoPlist::readDictionary(keptContents / "Info.plist");
    const auto plist = fixedKeys(app, bundleID);

    if (localizations) {
        // Only languages that have a regular Shim.strings file are copied.
        for (const auto language : Localization::supportedLanguages) {
            const std::string lproj = std::string(language) + ".lproj";
            const fs::path table = *localizations / lproj / "Shim.strings";
            if (!regularFile(table))
                continue;
            fs::create_directories(resources / lproj);
            fs::copy_file(table, resources / lproj / "Shim.strings");
        }
    }

    if (auto iconFile = InfoPlist::stringValue(kept.get(), "CFBundleIconFile");
        iconFile && SafePaths::isSingleComponent(*iconFile)) {
        if (!iconFile->ends_with(".icns"))
            *iconFile += ".icns";
        if (regularFile(keptContents / "Resources" / *iconFile)) {
            // Always stored as AppIcon.icns, and the plist names it "AppIcon" without its
            // extension.
            fs::copy_file(keptContents / "Resources" / *iconFile, resources / "AppIcon.icns");
            setString(plist.get(), "CFBundleIconFile", "AppIcon");
        }
    }
    if (const auto iconName = InfoPlist::stringValue(kept.get(), "CFBundleIconName");
        iconName && SafePaths::isSingleComponent(*iconName) && regularFile(keptContents / "Resources" / "Assets.car")) {
        fs::copy_file(keptContents / "Resources" / "Assets.car", resources / "Assets.car");
        setString(plist.get(), "CFBundleIconName", *iconName);
    }

    auto types = ShimInfoPlist::documentTypes(kept.get());
    if (types)
        plist_dict_set_item(plist.get(), "CFBundleDocumentTypes", types.release());

    // A plain write is enough because the bundle folder is freshly made.
    writePlain(contents / "Info.plist", ShimInfoPlist::xml(plist.get()));
    signer->sign(bundle);

    // An optional desktop folder overrides the default. The file name comes from the bundle path,
    // the same value DockTiles matches favourites against.
    DesktopEntry::forLauncher(bundle).write(desktopFolder.value_or(DesktopEntry::folder()) / DesktopEntry::fileName(bundle));
    return bundle;
}

} // namespace amb
