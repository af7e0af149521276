#pragma once

#include "AmbCore/Diagnostics/DiagnosticEvent.h"

#include <optional>
#include <string>
#include <string_view>

// Brings recorded values into the shape the built-in schema allows: optional fields that do not fit are
// dropped, numbers clamped, frame rates rounded; an event is refused (nothing) only when a field that
// identifies it does not fit.
namespace amb::DiagnosticsSanitizer {

std::optional<DiagnosticEvent> sanitize(const DiagnosticEvent& event);
std::optional<AppOutcome> sanitize(const AppOutcome& outcome);
std::optional<SessionMetrics> sanitize(const SessionMetrics& metrics);
SetupStep sanitize(const SetupStep& step);

std::optional<std::string> bundleID(const std::string& text);
// Trimmed of blanks.
std::optional<std::string> version(const std::optional<std::string>& text);
std::optional<std::string> arch(const std::optional<std::string>& text);
std::optional<std::string> code(const std::optional<std::string>& text);
std::optional<CrashSignature> crash(const std::optional<CrashSignature>& signature);
// Not trimmed.
std::optional<std::string> model(const std::string& text);
// Trimmed of blanks.
std::optional<std::string> chip(const std::string& text);
// "Version 26.1 (Build 25B78)" or "26.1 (25B78)" → version and, when it fits, build.
std::optional<SessionMetrics::OSInfo> osInfo(const std::optional<std::string>& text);

} // namespace amb::DiagnosticsSanitizer
