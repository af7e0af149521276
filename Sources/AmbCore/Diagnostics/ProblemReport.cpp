/*
 * Builds problem reports, maps the topics of the report sheet to categories, tags and localized
 * titles, and moves reports and topics to and from JSON. Enums travel as their raw strings. The
 * constructor clips the text and drops an empty event list, while readJson takes the stored values
 * as they are. encoded() serializes the whole report through DiagnosticsJson.
 */
#include "AmbCore/Diagnostics/ProblemReport.h"

#include "AmbCore/Diagnostics/DiagnosticsJson.h"
#include "AmbCore/Diagnostics/DiagnosticsText.h"
#include "AmbCore/Support/Localization.h"

namespace amb {

ProblemReport::ProblemReport(std::optional<std::string> id, Category category, std::string_view text,
                             DiagnosticsBatch::AppPart app, std::optional<std::vector<DiagnosticEvent>> diagnostics)
    : id(std::move(id)), category(category), text(clip(text)), app(std::move(app))
{
    // Both an absent list and an empty list leave diagnostics unset, so the two give equal
    // reports. A present list is stamped with the current DiagnosticsSchema::version.
    if (diagnostics && !diagnostics->empty())
        this->diagnostics = Diagnostics{DiagnosticsSchema::version, std::move(*diagnostics)};
}

std::string ProblemReport::clip(std::string_view text) { return std::string(DiagnosticsText::scalarPrefix(text, maxText)); }

std::size_t ProblemReport::length(std::string_view text) { return DiagnosticsText::scalarCount(text); }

// A failed encoding becomes an empty string, so callers test for emptiness rather than for an
// error.
std::string ProblemReport::encoded() const { return DiagnosticsJson::encodeCompact(*this).value_or(""); }

namespace ReportTopics {

// windows and typingOrMouse have no category of their own and fall under app. No topic maps to
// crash. other, and any value outside the enumeration, reaches Category::other after the switch.
ProblemReport::Category category(ReportTopic topic)
{
    using Category = ProblemReport::Category;
    switch (topic) {
    case ReportTopic::setup: return Category::setup;
    case ReportTopic::appDoesNotWork:
    case ReportTopic::windows:
    case ReportTopic::typingOrMouse: return Category::app;
    case ReportTopic::speed: return Category::performance;
    case ReportTopic::other: break;
    }
    return Category::other;
}

// Only windows and typingOrMouse carry a tag; every other topic gets nothing.
std::optional<std::string> tag(ReportTopic topic)
{
    switch (topic) {
    case ReportTopic::windows: return "[Windows look wrong]";
    case ReportTopic::typingOrMouse: return "[Typing or mouse]";
    default: return std::nullopt;
    }
}

// other, and any value outside the enumeration, leaves the switch and gets the "Something else"
// title.
std::string title(ReportTopic topic)
{
    switch (topic) {
    case ReportTopic::setup: return L("Setting up Ambrel");
    case ReportTopic::appDoesNotWork: return L("An app doesn’t work");
    case ReportTopic::windows: return L("Windows look wrong");
    case ReportTopic::typingOrMouse: return L("Typing or mouse");
    case ReportTopic::speed: return L("Speed");
    case ReportTopic::other: break;
    }
    return L("Something else");
}

} // namespace ReportTopics

// Written as the raw string, so Category::performance becomes "performance".
nlohmann::json writeJson(ProblemReport::Category category) { return nlohmann::json(ProblemReport::rawValue(category)); }

void readJson(const JsonIn& in, ProblemReport::Category& category)
{
    // The raw string is mapped back through categoryFromRaw, the inverse of rawValue.
    category = readRawString<ProblemReport::Category>(in, "Category", ProblemReport::categoryFromRaw);
}

nlohmann::json writeJson(const ProblemReport::Diagnostics& diagnostics)
{
    return JsonObjectOut().set("schema", diagnostics.schema).set("events", diagnostics.events).take();
}

void readJson(const JsonIn& in, ProblemReport::Diagnostics& diagnostics)
{
    // schema must be a whole number; events is required and may be empty here, unlike in the
    // constructor.
    diagnostics.schema = DiagnosticsJson::requiredWholeInt(in, "schema");
    diagnostics.events = in.required<std::vector<DiagnosticEvent>>("events");
}

nlohmann::json writeJson(const ProblemReport& report)
{
    return JsonObjectOut()
        .set("id", report.id)
        .set("category", report.category)
        .set("text", report.text)
        .set("app", report.app)
        .set("diagnostics", report.diagnostics)
        .take();
}

// Only id and diagnostics may be absent. The text is taken as stored, so a text longer than
// maxText survives a read.
void readJson(const JsonIn& in, ProblemReport& report)
{
    report.id = in.optional<std::string>("id");
    report.category = in.required<ProblemReport::Category>("category");
    report.text = in.required<std::string>("text");
    report.app = in.required<DiagnosticsBatch::AppPart>("app");
    report.diagnostics = in.optional<ProblemReport::Diagnostics>("diagnostics");
}

// Written as the raw value, so ReportTopic::typingOrMouse becomes "typingOrMouse".
nlohmann::json writeJson(ReportTopic topic) { return nlohmann::json(ReportTopics::rawValue(topic)); }

void readJson(const JsonIn& in, ReportTopic& topic)
{
    topic = readRawString<ReportTopic>(in, "ReportTopic", ReportTopics::fromRaw);
}

} // namespace amb
