/*
 * Builds a throwaway home for launcher tests: a stub shim program, fake app bundles with generated
 * Info.plist files, and a ShimBuilder pointed into the temporary folder.
 */
#include "Support/App/LauncherFixture.h"

#include "Support/AppFixtures.h"

namespace amb::test {

namespace fs = std::filesystem;

LauncherFixture::LauncherFixture()
{
    const fs::path stub = temp / "AmbrelShim";
    // The stub only exits with 0, and 0755 makes it runnable.
    writeFile(stub, std::string("#!/bin/sh\nexit 0\n"));
    fs::permissions(stub, fs::perms(0755));
    // Read after `root` has pointed Folders at the temporary folder, since the members are built
    // in declaration order.
    builder.folder = ShimBuilder::defaultFolder();
    builder.shimExecutable = stub;
    builder.desktopFolder = temp / "applications";
}

AppBundleInfo LauncherFixture::app(const std::string& name, const std::optional<std::string>& bundleID,
                                   const std::string& extraPlist) const
{
    const fs::path bundle = temp / "apps" / (name + ".app");
    std::map<std::string, std::string> strings{{"CFBundleName", name}};
    // The identifier key is written only when one is given, and the returned info mirrors what was
    // written.
    if (bundleID)
        strings["CFBundleIdentifier"] = *bundleID;
    makeApp(bundle, xmlPlist(strings, extraPlist));
    AppBundleInfo info;
    info.path = bundle.string();
    info.name = name;
    info.bundleID = bundleID;
    return info;
}

void LauncherFixture::plantBundle(const fs::path& bundle, const std::string& target, const std::string& identifier)
{
    std::map<std::string, std::string> strings{{"CFBundleIdentifier", identifier}};
    // An empty target leaves the key out entirely rather than writing an empty value.
    if (!target.empty())
        strings["AmbTargetBundleID"] = target;
    makeApp(bundle, xmlPlist(strings));
}

} // namespace amb::test
