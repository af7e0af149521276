#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <cstdint>
#include <optional>
#include <string>

namespace amb {

// One app bundle inside the guest, as listed in an appList reply. Paths are guest paths.
struct GuestApp {
    std::string bundleID;
    std::string name;
    std::string path;
    std::optional<std::string> version;
    bool running = false;
    std::optional<std::int32_t> pid;

    bool operator==(const GuestApp&) const = default;
};

nlohmann::json writeJson(const GuestApp& app);
void readJson(const JsonIn& in, GuestApp& app);

} // namespace amb
