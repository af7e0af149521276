/*
 * Builds a model on fakes that can keep apps on disk for real. The constructor prepares the shared
 * folder and an executable launcher stub, and installs a guest install hook that reads
 * refuseInstall on each request. app() creates bundles on demand, and model() makes the model
 * once. keep() runs migrate through that same model, so settings changed before the first model()
 * call shape it.
 */
#include "KeepingFixture.h"

#include "Ambrel/Launchers/ShimBuilder.h"
#include "Support/AppFixtures.h"

namespace amb::test {
namespace fs = std::filesystem;

KeepingFixture::KeepingFixture()
{
    simulation->shared = root / "shared";
    fs::create_directories(simulation->shared);
    writeFile(root / "bin/AmbrelShim", "#!/bin/sh\n");
    // Owner-only full permissions make the stub executable, so it can be copied in as a launcher's
    // program.
    fs::permissions(root / "bin/AmbrelShim", fs::perms::owner_all);
    // The hook reads refuseInstall on each request, so tests can change refusals between keeps. A
    // refused ID answers with installFailed and its text. Any other ID is installed under
    // /Applications with the shared copy's file name.
    simulation->guest->onInstall = [this](const InstallRequest& request) -> std::optional<ControlMessage> {
        if (const auto refusal = refuseInstall.find(request.bundleID); refusal != refuseInstall.end())
            return ControlMessage::error {ErrorInfo {"installFailed", refusal->second}};
        return ControlMessage::installed {request.bundleID, "/Applications/" + fs::path(request.sharedAppPath).filename().string()};
    };
}

AppBundleInfo KeepingFixture::app(const std::string& name)
{
    const fs::path bundle = root / "apps" / (name + ".app");
    // The bundle is only made the first time, so calling app twice with one name returns the same
    // bundle.
    if (!fs::exists(bundle))
        makeSimpleApp(bundle, "com.example." + name);
    return AppBundleInfo::read(bundle);
}

fs::path KeepingFixture::staging(const std::string& name) const
{
    return simulation->shared / "Migrate" / ("com.example." + name);
}

fs::path KeepingFixture::launcher(const std::string& name) const
{
    return ShimBuilder::defaultFolder() / (name + ".app");
}

std::shared_ptr<AppModel> KeepingFixture::model()
{
    // The model is made on first use and then shared, so later calls see the same state, log and
    // selection.
    if (!made)
        made = make();
    return made;
}

std::map<std::string, bool> KeepingFixture::keep(const std::vector<AppBundleInfo>& apps)
{
    return await(model()->migrate(apps));
}

} // namespace amb::test
