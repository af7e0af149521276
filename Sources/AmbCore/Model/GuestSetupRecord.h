#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <optional>

namespace amb {

// Time stamps of the guest set-up's milestones, kept in state.json under "guestSetup"; absent = not reached.
struct GuestSetupRecord {
    std::optional<Timestamp> firstBootAt;
    std::optional<Timestamp> guestToolsOfferedAt;
    std::optional<Timestamp> agentFirstHelloAt;
    std::optional<Timestamp> completedAt;

    bool operator==(const GuestSetupRecord&) const = default;
};

// Dates as ISO-8601 text; a present key that is not a date (or a value that is not an object) fails the
// whole record.
nlohmann::json writeJson(const GuestSetupRecord& record);
void readJson(const JsonIn& in, GuestSetupRecord& record);

} // namespace amb
