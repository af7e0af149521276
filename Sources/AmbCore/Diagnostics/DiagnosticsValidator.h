#pragma once

#include "AmbCore/Diagnostics/DiagnosticsSchema.h"
#include "AmbCore/Diagnostics/SchemaNode.h"
#include "AmbCore/Diagnostics/SchemaProblem.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

// Whether a diagnostics document may leave the machine as far as its form goes: the built-in schema, the
// cleaned report text and the rules that relate fields to each other and to the clock. Each check throws
// the first Problem it finds. `now` is whole seconds since 1970.
namespace amb::DiagnosticsValidator {

inline constexpr std::size_t largestBatch = DiagnosticsSchema::maxBytes;
inline constexpr std::size_t reportTextMax = DiagnosticsSchema::maxReportText;
inline constexpr std::int64_t windowBefore = 34'560'000; // 400 days
inline constexpr std::int64_t windowAfter = 300;

void validateBatch(std::string_view batch, std::int64_t now);
void validateReport(std::string_view report, std::int64_t now);
void validateReportDiagnostics(const nlohmann::json* diagnostics, std::int64_t now);
void appPart(const nlohmann::json* app);
// One event by the items node of "events", then the rules.
void event(const nlohmann::json* event, std::int64_t now, const std::string& field);
// The rules for each element when `events` is a list; anything else counts as an empty list.
void rules(const nlohmann::json* events, std::int64_t now, const std::string& field);
// The event time window and "ok" not above "attempts" of sleep and wake.
void rule(const nlohmann::json* event, std::int64_t now, const std::string& field);

// Keeps tab and line feed, drops other control characters and bidirectional formatting characters,
// then trims blanks and line breaks from both ends.
std::string cleanReportText(std::string_view text);

// Ranges the sanitizer clamps to, read from the built-in schema once.
const SchemaNode::IntRange& ttfwRange();
const SchemaNode::NumberRange& fpsRange();
const SchemaNode::IntRange& latencyRange();
const SchemaNode::IntRange& ramRange();
const SchemaNode::IntRange& agentProtoRange();
const SchemaNode::IntRange& memoryRange();
const SchemaNode::IntRange& durationRange();
const SchemaNode::IntRange& sleepWakeRange();

} // namespace amb::DiagnosticsValidator
