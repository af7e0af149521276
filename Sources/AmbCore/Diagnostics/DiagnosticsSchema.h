#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace amb::DiagnosticsSchema {

// The value of every batch's "schema" and of a report's diagnostics part.
inline constexpr std::int64_t version = 1;
// The diagnostics notice a tester's consent must name.
inline constexpr std::string_view noticeVersion = "2026-10-05";
// Most events in one batch.
inline constexpr std::int64_t maxEvents = 200;
// Most bytes of one encoded batch, and of one encoded report.
inline constexpr std::int64_t maxBytes = 65536;
// Most Unicode scalars of a report's text.
inline constexpr std::int64_t maxReportText = 5000;
inline constexpr std::chrono::duration<double> minBatchInterval{60.0};
inline constexpr std::int64_t maxBatchesPerDay = 48;

} // namespace amb::DiagnosticsSchema
