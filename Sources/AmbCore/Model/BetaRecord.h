#pragma once

#include "AmbCore/Model/BetaChecklistRecord.h"

#include <optional>
#include <string>

namespace amb {

// The beta program's part of the persisted state (the key "beta" of state.json). A plain value: the beta
// model reads it whole, changes a copy and writes it back.
struct BetaRecord {
    std::optional<Timestamp> noticeAcknowledgedAt;
    std::optional<std::string> noticeVersion;
    std::optional<Timestamp> leftBetaAt;
    // "not_available" once the maker's server said diagnostics are not available.
    std::optional<std::string> diagnosticsUnavailableFor;
    std::optional<Timestamp> onboardingDoneAt;
    BetaChecklistRecord checklist;
    // true while the deletion of the tester's server data is owed; emptied, not set to false, once done.
    std::optional<bool> serverDeletePending;

    // The current notice acknowledged and the beta not left.
    bool diagnosticsOn() const;

    bool operator==(const BetaRecord&) const = default;
};

// Absent optionals are left out; "checklist" is always written. Reading fails only for a value that is not
// an object; every key that does not read keeps its default.
nlohmann::json writeJson(const BetaRecord& record);
void readJson(const JsonIn& in, BetaRecord& record);

} // namespace amb
