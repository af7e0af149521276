#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <cstdint>
#include <optional>
#include <string>

namespace amb {

// The report the guest tools write inside the guest; the agent sends it with its status.
struct ProvisionReport {
    static constexpr const char* path = "/Library/Application Support/Ambrel/provision-status.json";

    std::int64_t schema = 0;
    std::optional<std::string> installedAt;
    std::optional<std::string> toolsVersion;
    bool rosetta = false;
    bool autoUpdatesOff = false;
    bool sleepOff = false;
    bool fileVault = false;
    std::optional<std::string> autoLoginUser;
    std::optional<std::string> consoleUser;

    bool autoLoginOn() const { return autoLoginUser && !autoLoginUser->empty(); }

    bool operator==(const ProvisionReport&) const = default;
};

nlohmann::json writeJson(const ProvisionReport& report);
void readJson(const JsonIn& in, ProvisionReport& report);

} // namespace amb
