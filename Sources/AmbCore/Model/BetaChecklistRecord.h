#pragma once

#include "AmbCore/Model/BetaAnswer.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace amb {

// The beta checklist's answers and the observations its automatic steps read. Any text is accepted as a
// step id or bundle identifier.
struct BetaChecklistRecord {
    using Answers = std::map<std::string, BetaAnswer>; // step id → answer

    Answers global;
    std::map<std::string, Answers> apps; // bundle id → answers
    std::set<std::string> opened;        // bundle ids
    std::set<std::string> resumed;       // bundle ids
    std::map<std::string, std::int64_t> useSeconds;
    std::map<std::string, std::string> reportedVerdicts;

    bool operator==(const BetaChecklistRecord&) const = default;
};

// All six keys, also when empty. Reading fails only for a value that is not an object; a key that does not
// read (one bad answer fails its whole map) is left empty.
nlohmann::json writeJson(const BetaChecklistRecord& record);
void readJson(const JsonIn& in, BetaChecklistRecord& record);

} // namespace amb
