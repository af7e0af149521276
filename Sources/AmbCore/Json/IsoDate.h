#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace amb {

// A point in time of the persisted records and control records.
using Timestamp = std::chrono::system_clock::time_point;

namespace IsoDate {

// "2025-03-01T09:30:00Z": UTC, whole seconds (the fraction is cut off towards the past).
std::string format(Timestamp time);

// Internet date-time text without a fraction of a second: "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a
// "+HH:MM"/"-HH:MM" offset. Anything else (a fraction, a missing zone, an impossible date) gives no value.
std::optional<Timestamp> parse(std::string_view text);

} // namespace IsoDate
} // namespace amb
