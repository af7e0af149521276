/*
 * Decides whether a diagnostics document may be sent, as far as its form goes. Each entry point
 * parses the JSON or takes an already parsed part, then checks it against a named definition from
 * DiagnosticsSchemaFile. Only after that does it apply the cross-field rules the schema cannot
 * express: the event time window, and sleep-wake ok not above attempts. Report text is also
 * cleaned and its scalars counted. Any failure is thrown as a Problem naming the field path. The
 * range accessors at the end read bounds from the same schema once and cache them for the
 * sanitizer.
 */
#include "AmbCore/Diagnostics/DiagnosticsValidator.h"

#include "AmbCore/Diagnostics/DiagnosticsPattern.h"
#include "AmbCore/Diagnostics/DiagnosticsSchemaFile.h"
#include "AmbCore/Diagnostics/DiagnosticsText.h"
#include "AmbCore/Json/JsonError.h"
#include "AmbCore/Json/JsonText.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

namespace amb::DiagnosticsValidator {
namespace {

// Bidirectional formatting characters that could make a report read differently from what it holds.
constexpr std::array<char32_t, 12> bidiFormatting = {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,
                                                     0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};

// Parse errors become the same Problem as a non-object document, so callers catch only one
// exception type.
nlohmann::json parseObject(std::string_view bytes)
{
    nlohmann::json document;
    try {
        document = JsonText::parse(bytes);
    } catch (const JsonError&) {
        throw Problem("body", "not a JSON object");
    }
    if (!document.is_object())
        throw Problem("body", "not a JSON object");
    return document;
}

// A null or non-object input gives null instead of throwing, so calls can be chained, as in
// member(member(doc, "diagnostics"), "events").
const nlohmann::json* member(const nlohmann::json* object, std::string_view key)
{
    if (!object || !object->is_object())
        return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

void validateBy(const std::string& definition, const nlohmann::json* value, const std::string& field)
{
    // The ref is resolved by name inside the schema table; an empty field names the whole
    // document.
    SchemaNode::ref(definition).validate(value, DiagnosticsSchemaFile::defs(), field);
}

} // namespace

void validateBatch(std::string_view batch, std::int64_t now)
{
    // The size is checked before parsing, so an oversized body is refused without being parsed.
    if (batch.size() > largestBatch)
        throw Problem("body", "larger than 64 KiB");
    const auto document = parseObject(batch);
    validateBy("diagnosticsBatch", &document, "");
    // Runs after the schema check, so events is already an array and each event's at an integer
    // within the schema's bounds.
    rules(member(&document, "events"), now, "events");
}

void validateReport(std::string_view report, std::int64_t now)
{
    const auto document = parseObject(report);
    validateBy("report", &document, "");
    const auto* text = member(&document, "text");
    // A text of only spaces and tabs passes the schema's minimum length of 1 but cleans to nothing
    // and is refused here.
    const std::string cleaned = cleanReportText(text && text->is_string() ? text->get_ref<const std::string&>() : "");
    const auto count = DiagnosticsText::scalarCount(cleaned);
    if (count == 0 || count > reportTextMax)
        throw Problem("text", "must be 1–5000 characters after cleaning");
    // The diagnostics part is optional; when present, the schema has already checked it through
    // reportDiagnostics.
    if (document.contains("diagnostics"))
        rules(member(member(&document, "diagnostics"), "events"), now, "diagnostics.events");
}

void validateReportDiagnostics(const nlohmann::json* diagnostics, std::int64_t now)
{
    validateBy("reportDiagnostics", diagnostics, "diagnostics");
    rules(member(diagnostics, "events"), now, "diagnostics.events");
}

void appPart(const nlohmann::json* app) { validateBy("app", app, "app"); }

void event(const nlohmann::json* value, std::int64_t now, const std::string& field)
{
    const auto& defs = DiagnosticsSchemaFile::defs();
    const auto found = defs.find("events");
    // Uses the items node of the "events" array rather than a named event kind, so a single event
    // gets exactly the check each batch element gets.
    const auto* array = found == defs.end() ? nullptr : std::get_if<SchemaNode::Array>(&found->second.value());
    if (!array || !array->items)
        throw Problem(field, "schema has no events");
    array->items->validate(value, defs, field);
    rule(value, now, field);
}

void rules(const nlohmann::json* events, std::int64_t now, const std::string& field)
{
    if (!events || !events->is_array())
        return;
    for (std::size_t i = 0; i < events->size(); ++i)
        rule(&(*events)[i], now, field + "[" + std::to_string(i) + "]");
}

void rule(const nlohmann::json* value, std::int64_t now, const std::string& field)
{
    const auto at = intValue(member(value, "at"));
    if (!at)
        throw Problem(field + ".at", "missing or not an integer");
    // With now at 1'000'000'000, times from 965'440'000 to 1'000'000'300 pass.
    if (*at < now - windowBefore || *at > now + windowAfter)
        throw Problem(field + ".at", "out of range");
    const auto* sleepWake = member(value, "sleepWake");
    const auto attempts = intValue(member(sleepWake, "attempts"));
    const auto ok = intValue(member(sleepWake, "ok"));
    // The comparison runs only when both counts are read as integers; without sleepWake, member
    // gives null for both.
    if (attempts && ok && *ok > *attempts)
        throw Problem(field + ".sleepWake.ok", "more than attempts");
}

std::string cleanReportText(std::string_view text)
{
    std::vector<char32_t> kept;
    for (char32_t c : DiagnosticsText::scalars(text)) {
        // Tab and line feed survive; carriage return is a control character and is dropped, so CR
        // LF line ends become LF.
        if (c == U'\t' || c == U'\n') {
            kept.push_back(c);
            continue;
        }
        if (u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR)
            continue;
        // Bidirectional formatting characters are format characters, not control characters, so
        // the test above does not catch them and they need their own list.
        if (std::find(bidiFormatting.begin(), bidiFormatting.end(), c) != bidiFormatting.end())
            continue;
        kept.push_back(c);
    }
    // Trimming comes after filtering, so blanks left at either end once a character there is
    // dropped are removed too.
    return DiagnosticsText::trimmedBlanksAndLineBreaks(DiagnosticsText::utf8(kept));
}

// Each range is read out of the schema once, so the bounds are written in one place only.
const SchemaNode::IntRange& ttfwRange()
{
    // A function-local static: read on the first call and shared afterwards.
    static const auto range = DiagnosticsPattern::range("appEvent", {"ttfwMs"});
    return range;
}

const SchemaNode::NumberRange& fpsRange()
{
    // Read from fpsMedian and used for fpsMin too; the schema gives both the same bounds.
    static const auto range = DiagnosticsPattern::numberRange("sessionEvent", {"stream", "fpsMedian"});
    return range;
}

const SchemaNode::IntRange& latencyRange()
{
    // Read from the P95 latency and used for P50 too; both have the same bounds in the schema.
    static const auto range = DiagnosticsPattern::range("sessionEvent", {"stream", "latencyP95Ms"});
    return range;
}

const SchemaNode::IntRange& ramRange()
{
    static const auto range = DiagnosticsPattern::range("sessionEvent", {"mac", "ramGB"});
    return range;
}

const SchemaNode::IntRange& agentProtoRange()
{
    static const auto range = DiagnosticsPattern::range("sessionEvent", {"agentProto"});
    return range;
}

const SchemaNode::IntRange& memoryRange()
{
    static const auto range = DiagnosticsPattern::range("sessionEvent", {"guestMemoryMB"});
    return range;
}

const SchemaNode::IntRange& durationRange()
{
    // An empty path reads the shared durationS definition itself, which session and setup events
    // both use.
    static const auto range = DiagnosticsPattern::range("durationS", {});
    return range;
}

const SchemaNode::IntRange& sleepWakeRange()
{
    static const auto range = DiagnosticsPattern::range("sessionEvent", {"sleepWake", "attempts"});
    return range;
}

} // namespace amb::DiagnosticsValidator
