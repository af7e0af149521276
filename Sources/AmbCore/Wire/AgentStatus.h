#pragma once

#include "AmbCore/Json/StrictJson.h"
#include "AmbCore/Model/ProvisionReport.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace amb {

// The agent's answer to a status request. Encoding throws JsonError for a non-finite uptime.
struct AgentStatus {
    double uptimeSeconds = 0;
    std::vector<std::uint32_t> activeStreams;
    bool screenRecordingGranted = false;
    bool accessibilityGranted = false;
    std::optional<bool> rosettaInstalled;
    std::optional<ProvisionReport> provision;

    bool operator==(const AgentStatus&) const = default;
};

nlohmann::json writeJson(const AgentStatus& status);
void readJson(const JsonIn& in, AgentStatus& status);

} // namespace amb
