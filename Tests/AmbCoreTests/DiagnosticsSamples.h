#pragma once

#include "AmbCore/Diagnostics/DiagnosticEvent.h"
#include "AmbCore/Diagnostics/DiagnosticsBatch.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace amb::test {

// 2026-10-05T12:00:00Z, the "now" of diagnostics tests.
inline constexpr std::int64_t diagnosticsNoon = 1791201600;

DiagnosticEvent appEvent(std::string bundleID = "com.example.app", std::int64_t at = diagnosticsNoon);
// Every field present.
DiagnosticEvent fullAppEvent(std::int64_t at = diagnosticsNoon);
DiagnosticEvent sessionEvent(std::int64_t at = diagnosticsNoon);
DiagnosticEvent fullSessionEvent(std::int64_t at = diagnosticsNoon);
DiagnosticEvent setupEvent(std::int64_t at = diagnosticsNoon);

DiagnosticsBatch::AppPart sampleApp();
DiagnosticsBatch sampleBatch(std::vector<DiagnosticEvent> events);

// The keys of a JSON object, in order.
std::vector<std::string> keysOf(const nlohmann::json& object);

} // namespace amb::test
