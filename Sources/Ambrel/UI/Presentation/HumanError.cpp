/*
 * Rewords raw error texts. summary first blanks the inserted outside texts and lowercases the
 * rest, then returns the text of the first known pattern found. Failing that, it falls back to the
 * first non-empty colon-separated clause, trimmed and ended with a full stop. details appends the
 * version and system line for support.
 */
#include "Ambrel/UI/Presentation/HumanError.h"

#include "AmbCore/Scanner/Graphemes.h"
#include "AmbCore/Support/Localization.h"
#include "AmbCore/Support/OsVersion.h"
#include "AmbStream/Agent/AmbrelVersion.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace amb::HumanError {
namespace {

// A lowercase pattern and a function giving its localized text, which is called only when the row
// matches.
struct Row {
    std::string_view pattern;
    std::string (*text)();
};

// In this order: the first row whose pattern occurs wins.
constexpr std::array<Row, 5> rows{{
    {"screen recording permission",
     [] {
         return L(
             "Ambrel’s agent can’t record app windows yet. In the virtual Mac, allow Screen & System Audio Recording for "
             "AmbrelAgent (System Settings → Privacy & Security).");
     }},
    {"accessibility",
     [] {
         return L("Ambrel’s agent needs Accessibility permission to type and click for you (in the virtual Mac: System "
                  "Settings → Privacy & Security → Accessibility).");
     }},
    {"not one of your ambrel apps",
     [] { return L("Something asked Ambrel to open an app you haven’t kept. It was ignored."); }},
    {"timed out", [] { return L("The virtual Mac didn’t answer in time. Try again in a moment."); }},
    {"no space left", [] { return L("There isn’t enough free disk space. Free up space and try again."); }},
}};

// A byte no pattern holds: a blanked name cannot join its neighbours into one.
constexpr char blank = '\x1f';

std::string matchable(std::string_view raw, std::span<const std::string> inserted)
{
    std::string text(raw);
    for (const std::string& outside : inserted) {
        if (outside.empty())
            continue;
        // Each occurrence shrinks to one blank byte and the search resumes just after it, so a
        // replacement is never rescanned; e.g. "timed out" inside an app name becomes a single
        // byte and no longer matches.
        for (auto at = text.find(outside); at != std::string::npos; at = text.find(outside, at + 1))
            text.replace(at, outside.size(), 1, blank);
    }
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string_view firstClause(std::string_view raw)
{
    std::size_t start = 0;
    // Empty clauses are skipped, e.g. "::disk full: x" gives "disk full"; when there is no
    // non-empty clause, e.g. ":::", the loop runs past the end and the whole raw text is returned.
    while (start <= raw.size()) {
        const std::size_t end = std::min(raw.find(':', start), raw.size());
        if (end > start)
            return raw.substr(start, end - start);
        start = end + 1;
    }
    return raw;
}

std::string_view trimmed(std::string_view text)
{
    // Text of only spaces or tabs gives an empty view.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string summary(std::string_view raw, std::span<const std::string> inserted)
{
    const std::string lowered = matchable(raw, inserted);
    for (const Row& row : rows) {
        if (lowered.find(row.pattern) != std::string::npos)
            return row.text();
    }
    const std::string_view clause = trimmed(firstClause(raw));
    // A clause under seven graphemes, e.g. "EIO", makes summary return the whole raw text instead
    // of the clause.
    if (Graphemes::count(clause) < 7)
        return std::string(raw);
    // An existing end mark is kept; otherwise a full stop is added.
    for (const std::string_view end : {".", "!", "?", "…"}) {
        if (clause.ends_with(end))
            return std::string(clause);
    }
    return std::string(clause) + ".";
}

std::string details(std::string_view raw)
{
    return fmt::format("{}\n\nAmbrel {} ({}, {}) · {}", raw, AmbrelVersion::string, AmbrelVersion::build,
                       AmbrelVersion::arch, operatingSystemVersion());
}

} // namespace amb::HumanError
