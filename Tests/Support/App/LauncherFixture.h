#pragma once

#include "Ambrel/Launchers/ShimBuilder.h"
#include "AmbCore/Support/Folders.h"
#include "Support/TempFolder.h"

#include <filesystem>
#include <string>

namespace amb::test {

// A temporary home with an apps folder, a stub program and the builder pointed at ~/Applications/Ambrel.
class LauncherFixture {
public:
    LauncherFixture();

    // A kept app <temp>/apps/<name>.app; `extraPlist` is raw XML inside its Info.plist dictionary.
    AppBundleInfo app(const std::string& name, const std::optional<std::string>& bundleID,
                      const std::string& extraPlist = "") const;
    // A launcher-like bundle at `bundle` whose Info.plist targets `target` (no target when empty).
    static void plantBundle(const std::filesystem::path& bundle, const std::string& target,
                            const std::string& identifier = "com.ambrel.shim.x");

    TempFolder temp;
    Folders::ScopedRoot root{temp.path()};
    ShimBuilder builder;
};

} // namespace amb::test
