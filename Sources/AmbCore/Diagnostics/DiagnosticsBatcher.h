#pragma once

#include "AmbCore/Diagnostics/DiagnosticsBatch.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Cuts the next upload from the front of the queued events: at most a batch's worth within the size budget,
// only events that pass the privacy check, the whole batch checked again. Never throws, touches no file.
namespace amb::DiagnosticsBatcher {

inline constexpr std::size_t eventsWalked = DiagnosticsSchema::maxEvents;
// 512 bytes below the batch limit: the most the estimated compact encoding may reach.
inline constexpr std::size_t sizeBudget = DiagnosticsSchema::maxBytes - 512;

struct Next {
    DiagnosticsBatch batch;
    // The compact encoding that is sent.
    std::string data;
    // How many events from the front were used up, accepted or refused.
    std::size_t consumed = 0;
};

std::optional<Next> next(const std::vector<DiagnosticEvent>& events, const DiagnosticsBatch::AppPart& app,
                         std::int64_t now, const std::string& batchID, const std::vector<std::string>& personal);

// Compact (sorted keys, "/" as "\/"; the form that is sent) or pretty (indented, "/" plain; the form the
// preview shows). Empty when the batch cannot be encoded.
std::string encode(const DiagnosticsBatch& batch, bool pretty);

} // namespace amb::DiagnosticsBatcher
