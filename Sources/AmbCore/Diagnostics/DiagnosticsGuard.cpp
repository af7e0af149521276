/*
 * Refuses diagnostics text that could identify the tester, as a second check after sanitizing.
 * `needles` turns the personal values into lower-case needles of two kinds: those refused anywhere
 * in a text, and those refused only as whole words. `check` on a document parses it and `walk`s
 * it, sending every string value to `checkString`. That function throws `Problem::suspicious` on a
 * path or address character, a needle, an identifier shape or a file name. `check` on an event
 * first encodes it, reparses it, validates it against the schema and wraps it in an "events"
 * array. It then runs the document check and turns any refusal into false.
 */
#include "AmbCore/Diagnostics/DiagnosticsGuard.h"

#include "AmbCore/Diagnostics/DiagnosticsJson.h"
#include "AmbCore/Diagnostics/DiagnosticsText.h"
#include "AmbCore/Diagnostics/DiagnosticsValidator.h"
#include "AmbCore/Diagnostics/IdentifierShapes.h"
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

// Matched by `looksLikeFileName` at the end of the lower-cased text or followed by a space, so
// "notes.txt" and "a.pdf copy" are refused but ".pdfs" in the middle of a word is not.
constexpr std::array<std::string_view, 34> fileEndings = {
    ".txt", ".rtf",     ".doc", ".docx",  ".xls",  ".xlsx", ".ppt", ".pptx", ".pdf",  ".psd",   ".jpg", ".jpeg",
    ".png", ".pages",   ".numbers", ".key", ".app", ".dmg", ".pkg", ".zip",  ".mov",  ".mp4",   ".indd", ".ai",
    ".sketch", ".csv",  ".heic", ".gif",  ".tif", ".tiff", ".html", ".json", ".plist", ".log"};

bool isNeverNeedle(const std::string& word)
{
    return std::find(neverNeedles.begin(), neverNeedles.end(), word) != neverNeedles.end();
}

// The lower-case, composed value and its ASCII spellings: accents dropped, and also ä, ö, ü written as
// ae, oe, ue, as German names are when accents are not at hand.
std::set<std::string> spellings(const std::string& value)
{
    // The text is composed again after lowercasing, so the result is in composed form whatever the
    // lowercasing produced.
    const std::string lower = DiagnosticsText::composed(DiagnosticsText::lowercased(DiagnosticsText::composed(value)));
    // A copy of `lower` with only ä, ö and ü replaced; for "müller" it becomes "mueller" before
    // ASCII folding.
    std::string umlauts;
    for (const char32_t c : DiagnosticsText::scalars(lower)) {
        constexpr std::array<std::pair<char32_t, std::string_view>, 3> spelled = {
            {{U'ä', "ae"}, {U'ö', "oe"}, {U'ü', "ue"}}};
        const auto found =
            std::find_if(spelled.begin(), spelled.end(), [&](const auto& entry) { return entry.first == c; });
        umlauts += found != spelled.end() ? std::string(found->second) : DiagnosticsText::utf8({c});
    }
    // The set drops repeats: a value with no accents, such as "anna", yields a single spelling.
    return {lower, DiagnosticsText::asciiFolded(lower), DiagnosticsText::asciiFolded(umlauts)};
}

// Words are joined with no separator, so ["john", "smith"] becomes "johnsmith"; needles and texts
// are compared in this joined form.
std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const auto& word : words)
        out += word;
    return out;
}

// Long enough, it is refused anywhere; shorter, only as whole words.
void addNeedle(const std::string& needle, std::size_t anywhereFrom, std::set<std::string>& anywhere,
               std::set<std::string>& whole)
{
    // An empty needle would be found in every text.
    if (needle.empty())
        return;
    (Graphemes::count(needle) >= anywhereFrom ? anywhere : whole).insert(needle);
}

// Whether some words in a row, joined, make up the needle.
bool holdsWholeWords(const std::vector<std::string>& words, const std::string& needle)
{
    // Tries each word as the start of a run and extends the run until it is at least as long as
    // the needle. With the needle "annsmith" and words ["ann", "smith", "x"], the run "annsmith"
    // matches. The words ["joann", "smith"] give "joannsmith", which does not match.
    for (std::size_t first = 0; first < words.size(); ++first) {
        std::string run;
        for (std::size_t next = first; next < words.size() && run.size() < needle.size(); ++next)
            run += words[next];
        if (run == needle)
            return true;
    }
    return false;
}

bool isFixedFormat(const std::string& key)
{
    return std::find(fixedFormat.begin(), fixedFormat.end(), key) != fixedFormat.end();
}

// A crash hash is a SHA-256 digest in lower-case hexadecimal and nothing else.
void checkHash(const nlohmann::json& value)
{
    // Exactly 64 characters, each a digit or a lower-case letter a to f; upper-case hex is
    // refused.
    const bool digest = value.is_string() && value.get_ref<const std::string&>().size() == 64
        && value.get_ref<const std::string&>().find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!digest)
        throw Problem::suspicious(value.is_string() ? value.get<std::string>() : value.dump());
}

void walk(const nlohmann::json& value, const std::optional<std::string>& key, int depth, const Needles& needles)
{
    switch (value.type()) {
    case nlohmann::json::value_t::object:
        for (const auto& [entryKey, entry] : value.items()) {
            // A "hash" value is checked at any depth before the fixed-format skip below stops it
            // from being walked.
            if (entryKey == "hash")
                checkHash(entry);
            // Fixed-format keys are skipped at every depth, but "app" only at the top level; an
            // "app" key nested deeper is walked.
            if (isFixedFormat(entryKey) || (depth == 0 && entryKey == "app"))
                continue;
            walk(entry, entryKey, depth + 1, needles);
        }
        break;
    case nlohmann::json::value_t::array:
        // Array elements keep the array's key, so strings in an array under "id" are treated as
        // standing under "id".
        for (const auto& element : value)
            walk(element, key, depth + 1, needles);
        break;
    // Only string values are checked; object keys, numbers, booleans and null pass.
    case nlohmann::json::value_t::string: checkString(value.get_ref<const std::string&>(), needles, key); break;
    default: break;
    }
}

} // namespace

// The error text is the fixed description of the kind; the offending value is kept only in
// `text_`.
Problem::Problem(Kind kind, std::string text) : kind_(kind), text_(std::move(text))
{
    switch (kind_) {
    case Kind::suspicious: description_ = "a text looks personal"; break;
    case Kind::notJSON: description_ = "not a JSON document"; break;
    case Kind::tooLarge: description_ = "larger than 64 KiB"; break;
    }
    setText(description_);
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
    // `$HOME` is preferred; the home folder from `source` is used only when the variable is
    // missing or empty.
    std::string home = variable("HOME");
    if (home.empty())
        home = source.passwordHome;
    // The host name stays a needle when the computer also has a name of its own.
    const std::string hostName = source.hostName != source.computerName ? source.hostName.value_or("") : "";
    // Repeated values are kept, since `needles` collects them into sets anyway.
    std::vector<std::string> values = {source.userName, source.fullName, home, source.computerName.value_or(""),
                                       hostName, variable("USER")};
    std::erase_if(values, [](const std::string& value) { return value.empty(); });
    return values;
}

Needles needles(const std::vector<std::string>& personal)
{
    std::set<std::string> anywhere;
    std::set<std::string> whole;
    for (const auto& value : personal) {
        for (const auto& lower : spellings(value)) {
            // Each spelling of each value adds its needles to the same two sets.
            const auto words = DiagnosticsText::words(lower);
            // A value of one piece (a login, a host name) is a needle whole, its separators left out.
            if (lower.find('/') == std::string::npos && lower.find(' ') == std::string::npos)
                addNeedle(joined(words), 3, anywhere, whole);
            // `kept` joins the words other than never-needles. If the words were ["johns",
            // "macbook", "pro"], `kept` would be "johns".
            std::string kept;
            for (const auto& word : words) {
                if (isNeverNeedle(word))
                    continue;
                // A word of four or more graphemes is refused anywhere on its own; shorter words
                // count only inside `kept` or the whole value.
                if (Graphemes::count(word) >= 4)
                    anywhere.insert(word);
                kept += word;
            }
            // For "jo li" the words are ["jo", "li"] and `kept` is "joli". At four graphemes this
            // is below 6, so it is a whole-word needle: it matches "jo li" and "joli", but not
            // "jolie".
            if (words.size() > 1)
                addNeedle(kept, 6, anywhere, whole);
        }
    }
    // A whole-word needle holding a needle that is refused anywhere adds nothing.
    std::erase_if(whole, [&](const std::string& needle) {
        return std::any_of(anywhere.begin(), anywhere.end(),
                           [&](const std::string& other) { return needle.find(other) != std::string::npos; });
    });
    // The sets give sorted, duplicate-free lists.
    return {{anywhere.begin(), anywhere.end()}, {whole.begin(), whole.end()}};
}

void checkString(const std::string& text, const Needles& needles, const std::optional<std::string>& key)
{
    // These characters are refused before any other test, whatever the key.
    if (text.find_first_of("/\\~@") != std::string::npos)
        throw Problem::suspicious(text);
    const std::string lower = DiagnosticsText::composed(DiagnosticsText::lowercased(DiagnosticsText::composed(text)));
    std::vector<std::string> forms = {lower};
    // The folded form is added only when it differs, so a plain ASCII text is searched once.
    if (auto folded = DiagnosticsText::asciiFolded(lower); folded != lower)
        forms.push_back(std::move(folded));
    for (const auto& form : forms) {
        const auto words = DiagnosticsText::words(form);
        // Anywhere-needles are sought in the joined words, so "smith" is found in "john smith"
        // across the word boundary.
        const std::string letters = joined(words);
        for (const auto& needle : needles.anywhere)
            if (letters.find(needle) != std::string::npos)
                throw Problem::suspicious(text);
        for (const auto& needle : needles.whole)
            if (holdsWholeWords(words, needle))
                throw Problem::suspicious(text);
    }
    // The report's own identifier is a UUID by design.
    if (key != "id" && IdentifierShapes::found(text))
        throw Problem::suspicious(text);
    // A bundleId value skips only the file-name test, after the character, needle and identifier
    // tests have run. A top-level text has no key, so it is not "id" and gets the identifier test.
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
    // The size is checked before parsing, so an oversized document is never parsed.
    if (data.size() > largestDocument)
        throw Problem::tooLarge();
    nlohmann::json document;
    try {
        document = JsonText::parse(data);
    } catch (const JsonError&) {
        throw Problem::notJSON();
    }
    // A bare string or number at the top level is refused as not a JSON document.
    if (!document.is_object() && !document.is_array())
        throw Problem::notJSON();
    // The needles are rebuilt from `personal` on every call.
    walk(document, std::nullopt, 0, needles(personal));
}

bool check(const DiagnosticEvent& event, const std::vector<std::string>& personal, std::int64_t now)
{
    // An event whose JSON cannot be built fails here without running any check.
    const auto encoded = DiagnosticsJson::encodeCompact(event);
    if (!encoded)
        return false;
    try {
        // The event is reparsed from its own compact text, so the validator and the walk see what
        // would be sent.
        const auto parsed = JsonText::parse(*encoded);
        DiagnosticsValidator::event(&parsed, now, "event");
        // Wrapped as {"events": [event]}, the event's own keys sit at depth 2, so the top-level
        // "app" skip in `walk` does not cover them.
        const auto document = DiagnosticsJson::compact(nlohmann::json{{"events", nlohmann::json::array({parsed})}});
        if (!document)
            return false;
        check(*document, personal);
    } catch (const DiagnosticsValidator::Problem&) {
        // Schema, guard and parse refusals all collapse to false; any other exception is not
        // caught here.
        return false;
    } catch (const Problem&) {
        return false;
    } catch (const JsonError&) {
        return false;
    }
    return true;
}

} // namespace amb::DiagnosticsGuard
