#pragma once

#include "ModelFixture.h"

#include "AmbCore/Scanner/AppBundleInfo.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace amb::test {

// A model on fakes that can keep apps for real on disk: a shared folder, a launcher stub beside the program,
// Intel apps under <root>/apps; the fake guest installs everything unless `refuseInstall` names the app.
struct KeepingFixture : ModelFixture {
    KeepingFixture();

    // An Intel-only app <root>/apps/<name>.app with the identifier "com.example.<name>".
    AppBundleInfo app(const std::string& name);
    std::filesystem::path staging(const std::string& name) const;
    std::filesystem::path launcher(const std::string& name) const;
    std::shared_ptr<AppModel> model();
    std::map<std::string, bool> keep(const std::vector<AppBundleInfo>& apps);

    std::shared_ptr<AppModel> made;
    // Bundle identifier → the error the guest answers its install with.
    std::map<std::string, std::string> refuseInstall;
};

} // namespace amb::test
