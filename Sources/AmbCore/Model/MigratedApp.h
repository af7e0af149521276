#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <string>

namespace amb {

// One kept app; its identity is its bundle identifier.
struct MigratedApp {
    std::string bundleID;
    std::string name;
    std::string originalPath;
    std::string guestPath;
    std::string shimPath;
    Timestamp migratedAt;

    const std::string& id() const { return bundleID; }

    bool operator==(const MigratedApp&) const = default;
};

// All six keys, `migratedAt` in whole seconds. Reading is strict: all six keys with the right types.
nlohmann::json writeJson(const MigratedApp& app);
void readJson(const JsonIn& in, MigratedApp& app);

} // namespace amb
