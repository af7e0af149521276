#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// Which guest app to start, with which documents (guest paths). The receiver refuses a request that
// names neither a bundle identifier nor a path; the record itself accepts it.
struct LaunchRequest {
    std::optional<std::string> bundleID;
    std::optional<std::string> path;
    std::vector<std::string> openFiles;

    bool operator==(const LaunchRequest&) const = default;
};

// What a launch started.
struct LaunchResult {
    std::string bundleID;
    std::int32_t pid = 0;

    bool operator==(const LaunchResult&) const = default;
};

nlohmann::json writeJson(const LaunchRequest& request);
void readJson(const JsonIn& in, LaunchRequest& request);
nlohmann::json writeJson(const LaunchResult& result);
void readJson(const JsonIn& in, LaunchResult& result);

} // namespace amb
