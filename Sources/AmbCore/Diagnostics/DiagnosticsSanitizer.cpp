/*
 * Cleans a recorded diagnostic event so it fits the built-in schema before it is kept or sent. The
 * event-level sanitize picks the app, session or setup part and hands it to that part's own
 * sanitize. Each of those runs every field through a small helper that returns either the cleaned
 * value or nothing. A failing field that identifies the event (bundle ID, Mac model and chip, host
 * OS version) refuses the whole event; other optional fields are dropped. Numbers are clamped to
 * ranges that DiagnosticsValidator reads from the schema, so the bounds are written only there.
 */
#include "AmbCore/Diagnostics/DiagnosticsSanitizer.h"

#include "AmbCore/Diagnostics/DiagnosticsPattern.h"
#include "AmbCore/Diagnostics/DiagnosticsText.h"
#include "AmbCore/Diagnostics/DiagnosticsValidator.h"

#include <algorithm>
#include <cmath>

namespace amb::DiagnosticsSanitizer {
namespace {

namespace Pattern = DiagnosticsPattern;

// Raises to the lower bound first, then caps at the upper: with 0..600000, -5 gives 0 and 700000
// gives 600000.
std::int64_t clamped(std::int64_t x, const SchemaNode::IntRange& range)
{
    return std::min(std::max(x, range.lower), range.upper);
}

// An absent value stays absent; only a present one is clamped.
std::optional<std::int64_t> clamped(const std::optional<std::int64_t>& x, const SchemaNode::IntRange& range)
{
    return x ? std::optional(clamped(*x, range)) : std::nullopt;
}

// Clamped, then rounded to one decimal (halves away from zero); a rate that is not finite is dropped.
std::optional<double> frameRate(const std::optional<double>& rate)
{
    // Checked before clamping because std::min and std::max hand a NaN straight back, so it would
    // otherwise pass through unchanged.
    if (!rate || !std::isfinite(*rate))
        return std::nullopt;
    const auto& range = DiagnosticsValidator::fpsRange();
    const double inRange = std::min(std::max(*rate, range.lower), range.upper);
    // Rounds on the tenths: 59.94 becomes 599.4, rounds to 599, giving 59.9; 29.97 becomes 299.7,
    // rounds to 300, giving 30.0.
    return std::round(inRange * 10.0) / 10.0;
}

// Writes the OS back in the "version (build)" form, so osInfo can parse and check both parts
// again; {"14.5", "23F79"} gives "14.5 (23F79)".
std::string written(const SessionMetrics::OSInfo& os) { return os.build ? os.os + " (" + *os.build + ")" : os.os; }

// The search resumes at the erase point, because the text after it has shifted left; the word must
// not be empty, or find keeps matching at the same place forever.
void removeAll(std::string& text, std::string_view word)
{
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at))
        text.erase(at, word.size());
}

} // namespace

std::optional<DiagnosticEvent> sanitize(const DiagnosticEvent& event)
{
    // The timestamp is carried over unchanged; a refused part refuses the whole event.
    if (const auto* outcome = event.app()) {
        auto cleaned = sanitize(*outcome);
        return cleaned ? std::optional<DiagnosticEvent>(DiagnosticEvent(std::move(*cleaned), event.at())) : std::nullopt;
    }
    if (const auto* metrics = event.session()) {
        auto cleaned = sanitize(*metrics);
        return cleaned ? std::optional<DiagnosticEvent>(DiagnosticEvent(std::move(*cleaned), event.at())) : std::nullopt;
    }
    // Reached only when neither app() nor session() is set, so the event must hold a setup step
    // here; setup steps are never refused.
    return DiagnosticEvent(sanitize(*event.setup()), event.at());
}

std::optional<AppOutcome> sanitize(const AppOutcome& outcome)
{
    // The bundle ID identifies the app, so a failing one refuses the whole outcome rather than
    // being dropped.
    if (!bundleID(outcome.bundleID))
        return std::nullopt;
    // Fields not touched below, such as the outcome, are copied as they stand.
    AppOutcome out = outcome;
    out.version = version(outcome.version);
    out.arch = arch(outcome.arch);
    out.ttfwMs = clamped(outcome.ttfwMs, DiagnosticsValidator::ttfwRange());
    out.crash = crash(outcome.crash);
    return out;
}

std::optional<SessionMetrics> sanitize(const SessionMetrics& metrics)
{
    SessionMetrics out = metrics;
    // The model is only checked, not rewritten: the copied value is kept, so surrounding spaces
    // make it fail.
    if (!model(metrics.mac.model))
        return std::nullopt;
    const auto cleanChip = chip(metrics.mac.chip);
    if (!cleanChip)
        return std::nullopt;
    out.mac.chip = *cleanChip;
    // The host goes through written and back through osInfo, so a build that does not fit is
    // dropped while the OS version is kept; a bad OS version refuses the event.
    const auto host = osInfo(written(metrics.host));
    if (!host)
        return std::nullopt;
    out.host = *host;

    if (metrics.stream) {
        // Built fresh so each field is cleaned; when none survives, the stream is dropped instead
        // of being sent as an empty object.
        SessionMetrics::Stream stream;
        stream.fpsMedian = frameRate(metrics.stream->fpsMedian);
        stream.fpsMin = frameRate(metrics.stream->fpsMin);
        stream.latencyP50Ms = clamped(metrics.stream->latencyP50Ms, DiagnosticsValidator::latencyRange());
        stream.latencyP95Ms = clamped(metrics.stream->latencyP95Ms, DiagnosticsValidator::latencyRange());
        const bool empty = !stream.fpsMedian && !stream.fpsMin && !stream.latencyP50Ms && !stream.latencyP95Ms;
        out.stream = empty ? std::nullopt : std::optional(stream);
    }
    if (metrics.sleepWake) {
        // Attempts are clamped to 0..upper, then ok to 0..attempts, so the validator's rule that
        // ok is not above attempts holds: attempts 3 with ok 5 keeps ok 3; attempts -2 becomes 0
        // and removes sleepWake.
        const std::int64_t attempts =
            std::min(std::max(metrics.sleepWake->attempts, std::int64_t{0}), DiagnosticsValidator::sleepWakeRange().upper);
        if (attempts == 0)
            out.sleepWake.reset();
        else
            out.sleepWake = SessionMetrics::SleepWake{attempts, std::min(std::max(metrics.sleepWake->ok, std::int64_t{0}), attempts)};
    }
    if (metrics.errors) {
        // Bad codes are skipped one by one, and at most the first 20 good ones are kept, the
        // schema's limit; when no code is good, the list is dropped.
        std::vector<std::string> codes;
        for (const auto& error : *metrics.errors)
            if (codes.size() < 20 && Pattern::matches(Pattern::code(), error))
                codes.push_back(error);
        out.errors = codes.empty() ? std::nullopt : std::optional(codes);
    }
    out.mac.ramGB = clamped(metrics.mac.ramGB, DiagnosticsValidator::ramRange());
    // Unlike the host, a guest OS that does not fit is simply dropped.
    out.guest = metrics.guest ? osInfo(written(*metrics.guest)) : std::nullopt;
    out.agentProto = clamped(metrics.agentProto, DiagnosticsValidator::agentProtoRange());
    out.guestMemoryMB = clamped(metrics.guestMemoryMB, DiagnosticsValidator::memoryRange());
    out.durationS = clamped(metrics.durationS, DiagnosticsValidator::durationRange());
    return out;
}

SetupStep sanitize(const SetupStep& step)
{
    SetupStep out = step;
    out.durationS = clamped(step.durationS, DiagnosticsValidator::durationRange());
    // A failure that is not a valid code is dropped; the step itself is kept.
    out.failure = code(step.failure);
    return out;
}

std::optional<std::string> bundleID(const std::string& text)
{
    // Checked against the schema's own bundleId node rather than a bare pattern, so its length
    // limit applies too; without the node every ID is refused.
    const SchemaNode* node = Pattern::bundleIDNode();
    if (!node)
        return std::nullopt;
    try {
        const nlohmann::json value = text;
        // A mismatch throws a Problem, which is turned into nothing here.
        node->validate(&value, Pattern::defs(), "bundleId");
    } catch (const DiagnosticsValidator::Problem&) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> version(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    // Blanks at both ends are trimmed before matching, and the trimmed text is what is kept.
    std::string trimmed = DiagnosticsText::trimmedBlanks(*text);
    if (!Pattern::matches(Pattern::version(), trimmed))
        return std::nullopt;
    return trimmed;
}

std::optional<std::string> arch(const std::optional<std::string>& text)
{
    // Must equal one of the allowed architectures exactly; nothing is trimmed.
    if (!text || !Pattern::arch().contains(*text))
        return std::nullopt;
    return text;
}

std::optional<std::string> code(const std::optional<std::string>& text)
{
    if (!text || !Pattern::matches(Pattern::code(), *text))
        return std::nullopt;
    return text;
}

std::optional<CrashSignature> crash(const std::optional<CrashSignature>& signature)
{
    // Type and hash are both needed; a bad signal on its own is dropped while the signature is
    // kept.
    if (!signature || !Pattern::matches(Pattern::crashType(), signature->type) ||
        !Pattern::matches(Pattern::hash(), signature->hash))
        return std::nullopt;
    CrashSignature out = *signature;
    if (out.signal && !Pattern::matches(Pattern::signal(), *out.signal))
        out.signal.reset();
    return out;
}

std::optional<std::string> model(const std::string& text)
{
    if (!Pattern::matches(Pattern::model(), text))
        return std::nullopt;
    return text;
}

std::optional<std::string> chip(const std::string& text)
{
    std::string trimmed = DiagnosticsText::trimmedBlanks(text);
    if (!Pattern::matches(Pattern::chip(), trimmed))
        return std::nullopt;
    return trimmed;
}

std::optional<SessionMetrics::OSInfo> osInfo(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::string rest = *text;
    // The labels are removed first, so "Version 26.1 (Build 25B78)" and "26.1 (25B78)" split
    // alike.
    removeAll(rest, "Version ");
    removeAll(rest, "Build ");
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : rest) {
        // Spaces and both parentheses separate pieces; runs of them yield no empty pieces.
        if (c == ' ' || c == '(' || c == ')') {
            if (!piece.empty())
                pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    // Keeps the last piece, which has no separator after it.
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    if (pieces.empty() || !Pattern::matches(Pattern::os(), pieces[0]))
        return std::nullopt;
    // A second piece without the build shape is dropped, and any further pieces are ignored: "26.1
    // (beta)" gives version 26.1 with no build.
    if (pieces.size() > 1 && Pattern::matches(Pattern::osBuild(), pieces[1]))
        return SessionMetrics::OSInfo{pieces[0], pieces[1]};
    return SessionMetrics::OSInfo{pieces[0], std::nullopt};
}

} // namespace amb::DiagnosticsSanitizer

