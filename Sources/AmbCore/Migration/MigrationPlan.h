#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <cstdint>
#include <optional>
#include <string>

namespace amb {

// What keeping one app copies and where it is staged in the share.
struct MigrationPlan {
    std::string appPath;
    std::string bundleID;
    std::string appName;
    std::optional<std::string> prefsPath;
    std::optional<std::string> supportPath;
    // The share root followed by "Migrate/" and the bundle identifier.
    std::string shareFolder;
    // Allocated size on disk of everything the plan copies.
    std::uint64_t estimatedBytes = 0;

    bool operator==(const MigrationPlan&) const = default;

    // Host paths of the staged items inside the share: the staging folder joined with each item's name.
    std::string sharedAppPath() const;
    std::optional<std::string> sharedPrefsPath() const;
    std::optional<std::string> sharedSupportPath() const;
};

// The five required keys must be present; prefsPath and supportPath may be missing or null and are left out
// when absent.
nlohmann::json writeJson(const MigrationPlan& plan);
void readJson(const JsonIn& in, MigrationPlan& plan);

} // namespace amb
