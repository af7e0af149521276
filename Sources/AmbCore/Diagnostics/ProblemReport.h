#pragma once

#include "AmbCore/Diagnostics/DiagnosticsBatch.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// A tester's short text about something that went wrong, optionally with recent diagnostics events.
struct ProblemReport {
    enum class Category { crash, app, setup, performance, other };
    static constexpr std::array<Category, 5> allCategories = {Category::crash, Category::app, Category::setup,
                                                              Category::performance, Category::other};
    static constexpr std::array<std::string_view, 5> categoryRawValues = {"crash", "app", "setup", "performance",
                                                                          "other"};
    static constexpr std::string_view rawValue(Category category) { return categoryRawValues[static_cast<size_t>(category)]; }
    static constexpr std::optional<Category> categoryFromRaw(std::string_view raw)
    {
        return caseNamed<Category>(categoryRawValues, raw);
    }

    struct Diagnostics {
        std::int64_t schema = DiagnosticsSchema::version;
        std::vector<DiagnosticEvent> events;
        bool operator==(const Diagnostics&) const = default;
    };

    // Most Unicode scalars a report text keeps.
    static constexpr std::size_t maxText = DiagnosticsSchema::maxReportText;
    // Size bound of an encoded report.
    static constexpr std::size_t maxBytes = DiagnosticsSchema::maxBytes;

    // The text is clipped to maxText scalars; an empty event list gives no diagnostics part.
    ProblemReport(std::optional<std::string> id, Category category, std::string_view text, DiagnosticsBatch::AppPart app,
                  std::optional<std::vector<DiagnosticEvent>> diagnostics = std::nullopt);

    // The first maxText scalars of a text.
    static std::string clip(std::string_view text);
    // The number of Unicode scalars of a text.
    static std::size_t length(std::string_view text);

    // Compact JSON with sorted keys ("/" written as "\/"); empty when the report cannot be encoded.
    std::string encoded() const;

    std::optional<std::string> id;
    Category category = Category::other;
    std::string text;
    DiagnosticsBatch::AppPart app;
    std::optional<Diagnostics> diagnostics;

    bool operator==(const ProblemReport&) const = default;

private:
    ProblemReport() = default;
    friend class JsonIn;
};

// The topics the problem-report sheet offers.
enum class ReportTopic { setup, appDoesNotWork, windows, typingOrMouse, speed, other };

namespace ReportTopics {

inline constexpr std::array<ReportTopic, 6> all = {ReportTopic::setup, ReportTopic::appDoesNotWork,
                                                   ReportTopic::windows, ReportTopic::typingOrMouse,
                                                   ReportTopic::speed, ReportTopic::other};
inline constexpr std::array<std::string_view, 6> rawValues = {"setup", "appDoesNotWork", "windows", "typingOrMouse",
                                                              "speed", "other"};
constexpr std::string_view rawValue(ReportTopic topic) { return rawValues[static_cast<size_t>(topic)]; }
constexpr std::optional<ReportTopic> fromRaw(std::string_view raw) { return caseNamed<ReportTopic>(rawValues, raw); }

ProblemReport::Category category(ReportTopic topic);
// The line put in front of the tester's text, for the topics that have one.
std::optional<std::string> tag(ReportTopic topic);
// The title the sheet shows, localized.
std::string title(ReportTopic topic);

} // namespace ReportTopics

nlohmann::json writeJson(ProblemReport::Category category);
void readJson(const JsonIn& in, ProblemReport::Category& category);
nlohmann::json writeJson(const ProblemReport::Diagnostics& diagnostics);
void readJson(const JsonIn& in, ProblemReport::Diagnostics& diagnostics);
nlohmann::json writeJson(const ProblemReport& report);
// Keeps the text as stored (no clipping).
void readJson(const JsonIn& in, ProblemReport& report);
nlohmann::json writeJson(ReportTopic topic);
void readJson(const JsonIn& in, ReportTopic& topic);

} // namespace amb
