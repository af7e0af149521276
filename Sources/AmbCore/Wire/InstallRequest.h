#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <optional>
#include <string>

namespace amb {

// One staged app for the guest to install; every path is a guest path inside the shared folder.
struct InstallRequest {
    std::string sharedAppPath;
    std::string bundleID;
    std::optional<std::string> sharedPrefsPath;
    std::optional<std::string> sharedSupportPath;

    bool operator==(const InstallRequest&) const = default;
};

nlohmann::json writeJson(const InstallRequest& request);
void readJson(const JsonIn& in, InstallRequest& request);

} // namespace amb
