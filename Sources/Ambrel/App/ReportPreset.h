#pragma once

#include "AmbCore/Diagnostics/ProblemReport.h"
#include "AmbCore/Support/Uuid.h"

#include <string>

namespace amb {

// What the problem-report sheet opens with. Every preset has a fresh id, so the sheet opens anew even for the
// same topic and text.
struct ReportPreset {
    std::string id = randomUuidString();
    ReportTopic topic = ReportTopic::appDoesNotWork;
    std::string text;

    bool operator==(const ReportPreset&) const = default;
};

} // namespace amb
