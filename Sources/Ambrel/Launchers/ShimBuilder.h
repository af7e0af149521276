#pragma once

#include "Ambrel/Launchers/LauncherSigner.h"
#include "AmbCore/Scanner/AppBundleInfo.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace amb {

// Builds (or rebuilds) the launcher of a kept app: a bundle in `folder` whose executable is a copy of the
// stub, whose Info.plist names the kept app, and a desktop entry that shows and runs it. Plain value; each
// `build` runs on the caller's thread and blocks until signing is done.
struct ShimBuilder {
    std::filesystem::path folder;
    std::filesystem::path shimExecutable;
    // Holds <language>.lproj/Shim.strings; absent: no tables are copied.
    std::optional<std::filesystem::path> localizations;
    std::shared_ptr<const LauncherSigner> signer = std::make_shared<NoSigner>();
    // Where the desktop entry goes; DesktopEntry::folder() when absent.
    std::optional<std::filesystem::path> desktopFolder;

    static std::filesystem::path defaultFolder();
    static std::filesystem::path legacyFolder();

    // Returns the launcher bundle's path. Throws ShimError, MigrationError (no or invalid bundle
    // identifier), std::system_error with EEXIST when the path is taken by something that is not this app's
    // launcher (left untouched), and the file system's own errors. A failed build leaves what it made.
    std::filesystem::path build(const AppBundleInfo& app) const;
};

} // namespace amb
