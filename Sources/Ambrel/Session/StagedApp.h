#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace amb {

// An app staged in the shared folder for the guest session to install, by host paths.
struct StagedApp {
    std::filesystem::path sharedAppPath;
    std::string bundleID;
    std::optional<std::filesystem::path> sharedPrefsPath;
    std::optional<std::filesystem::path> sharedSupportPath;
};

} // namespace amb
