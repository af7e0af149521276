#include "AmbCore/Diagnostics/DiagnosticsGuard.h"

#include "AmbCore/Diagnostics/DiagnosticsJson.h"
#include "AmbCore/Diagnostics/DiagnosticsText.h"
#include "AmbCore/Diagnostics/DiagnosticsValidator.h"
#include "AmbCore/Json/JsonText.h"
#include "AmbCore/Scanner/Graphemes.h"

#include <algorithm>
#include <array>
#include <set>

namespace amb::DiagnosticsGuard {
namespace {

// Values under these keys have narrow patterns of their own and are not walked.
constexpr std::array<std::string_view, 6> fixedFormat = {"batch", "consent", "mac", "host", "guest", "hash"};

// Words of computer names and paths that say nothing about the tester. "home" stands for the home folder
// root here as "users" does elsewhere: without it every text holding "home" would be refused.
constexpr std::array<std::string_view, 13> neverNeedles = {"macbook", "imac",     "mini",   "studio", "pro",
                                                           "air",     "mac",      "the",    "and",    "computer",
                                                           "laptop",  "users",    "home"};

constexpr std::array<std::string_view, 34> fileEndings = {
    ".txt", ".rtf",     ".doc", ".docx",  ".xls",  ".xlsx", ".ppt", ".pptx", ".pdf",  ".psd",   ".jpg", ".jpeg",
    ".png", ".pages",   ".numbers", ".key", ".app", ".dmg", ".pkg", ".zip",  ".mov",  ".mp4",   ".indd", ".ai",
    ".sketch", ".csv",  ".heic", ".gif",  ".tif", ".tiff", ".html", ".json", ".plist", ".log"};

bool isNeverNeedle(const std::string& word)
{
    return std::find(neverNeedles.begin(), neverNeedles.end(), word) != neverNeedles.end();
}

bool isFixedFormat(const std::string& key) { return std::find(fixedFormat.begin(), fixedFormat.end(), key) != fixedFormat.end(); }

void walk(const nlohmann::json& value, const std::optional<std::string>& key, int depth, const std::vector<std::string>& needles)
{
    switch (value.type()) {
    case nlohmann::json::value_t::object:
        for (const auto& [entryKey, entry] : value.items()) {
            if (isFixedFormat(entryKey) || (depth == 0 && entryKey == "app"))
                continue;
            walk(entry, entryKey, depth + 1, needles);
        }
        break;
    case nlohmann::json::value_t::array:
        for (const auto& element : value)
            walk(element, key, depth + 1, needles);
        break;
    case nlohmann::json::value_t::string: checkString(value.get_ref<const std::string&>(), needles, key); break;
    default: break;
    }
}

} // namespace

Problem::Problem(Kind kind, std::string text) : kind_(kind), text_(std::move(text))
{
    switch (kind_) {
    case Kind::suspicious: description_ = "a text looks personal"; break;
    case Kind::notJSON: description_ = "not a JSON document"; break;
    case Kind::tooLarge: description_ = "larger than 64 KiB"; break;
    }
}

std::vector<std::string> personalValues(const Environment& environment)
{
    return personalValues(environment, PersonalSource::system());
}

std::vector<std::string> personalValues(const Environment& environment, const PersonalSource& source)
{
    const auto variable = [&](const char* name) -> std::string {
        const auto found = environment.find(name);
        return found == environment.end() ? std::string() : found->second;
    };
    std::string home = variable("HOME");
    if (home.empty())
        home = source.passwordHome;
    std::vector<std::string> values = {source.userName, source.fullName, home, source.computerName.value_or(""),
                                       variable("USER")};
    std::erase_if(values, [](const std::string& value) { return value.empty(); });
    return values;
}

std::vector<std::string> needles(const std::vector<std::string>& personal)
{
    std::set<std::string> found;
    for (const auto& value : personal) {
        const std::string lower = DiagnosticsText::lowercased(value);
        if (lower.find('/') == std::string::npos && Graphemes::count(lower) > 2 && lower.find(' ') == std::string::npos)
            found.insert(lower);
        const auto words = DiagnosticsText::words(lower);
        std::string joined;
        for (const auto& word : words) {
            if (isNeverNeedle(word))
                continue;
            if (Graphemes::count(word) >= 4)
                found.insert(word);
            joined += word;
        }
        if (Graphemes::count(joined) >= 6 && words.size() > 1)
            found.insert(joined);
    }
    return {found.begin(), found.end()};
}

void checkString(const std::string& text, const std::vector<std::string>& needles, const std::optional<std::string>& key)
{
    if (text.find_first_of("/\\~@") != std::string::npos)
        throw Problem::suspicious(text);
    const std::string lower = DiagnosticsText::lowercased(text);
    for (const auto& needle : needles)
        if (lower.find(needle) != std::string::npos)
            throw Problem::suspicious(text);
    if (key == "bundleId")
        return;
    if (looksLikeFileName(text))
        throw Problem::suspicious(text);
}

bool looksLikeFileName(std::string_view text)
{
    const std::string lower = DiagnosticsText::lowercased(text);
    for (const auto ending : fileEndings)
        if (lower.ends_with(ending) || lower.find(std::string(ending) + " ") != std::string::npos)
            return true;
    return false;
}

void check(std::string_view data, const std::vector<std::string>& personal)
{
    if (data.size() > largestDocument)
        throw Problem::tooLarge();
    nlohmann::json document;
    try {
        document = JsonText::parse(data);
    } catch (const JsonError&) {
        throw Problem::notJSON();
    }
    if (!document.is_object() && !document.is_array())
        throw Problem::notJSON();
    walk(document, std::nullopt, 0, needles(personal));
}

bool check(const DiagnosticEvent& event, const std::vector<std::string>& personal, std::int64_t now)
{
    const auto encoded = DiagnosticsJson::encodeCompact(event);
    if (!encoded)
        return false;
    try {
        const auto parsed = JsonText::parse(*encoded);
        DiagnosticsValidator::event(&parsed, now, "event");
        const auto document = DiagnosticsJson::compact(nlohmann::json{{"events", nlohmann::json::array({parsed})}});
        if (!document)
            return false;
        check(*document, personal);
    } catch (const DiagnosticsValidator::Problem&) {
        return false;
    } catch (const Problem&) {
        return false;
    } catch (const JsonError&) {
        return false;
    }
    return true;
}

} // namespace amb::DiagnosticsGuard
