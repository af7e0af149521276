#pragma once

#include "AmbCore/Diagnostics/DiagnosticEvent.h"
#include "AmbCore/Diagnostics/DiagnosticsSchema.h"
#include "AmbCore/Diagnostics/PersonalSource.h"
#include "AmbCore/Support/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The second, independent gate of diagnostics: refuses a document when a text holds a path or address
// character, a word derived from the tester's personal values, or looks like a file name.
namespace amb::DiagnosticsGuard {

// The refusal of the data check. Its text never repeats the offending value.
class Problem : public Error {
public:
    enum class Kind { suspicious, notJSON, tooLarge };

    static Problem suspicious(std::string text) { return Problem(Kind::suspicious, std::move(text)); }
    static Problem notJSON() { return Problem(Kind::notJSON, {}); }
    static Problem tooLarge() { return Problem(Kind::tooLarge, {}); }

    Kind kind() const { return kind_; }
    // The offending text of a suspicious document.
    const std::string& text() const { return text_; }

    bool operator==(const Problem& other) const { return kind_ == other.kind_ && text_ == other.text_; }

private:
    Problem(Kind kind, std::string text);

    Kind kind_;
    std::string text_;
    std::string description_;
};

inline constexpr std::size_t largestDocument = DiagnosticsSchema::maxBytes;

// User name, full name, home folder, computer name and $USER, in this order, empty ones left out.
std::vector<std::string> personalValues(const Environment& environment);
std::vector<std::string> personalValues(const Environment& environment, const PersonalSource& source);

// Throws Problem unless the JSON document passes.
void check(std::string_view data, const std::vector<std::string>& personal);
// The schema, the rules and the data check for one event; never throws.
bool check(const DiagnosticEvent& event, const std::vector<std::string>& personal, std::int64_t now);

// The lower-case words derived from the personal values, sorted.
std::vector<std::string> needles(const std::vector<std::string>& personal);
// `key` is the key the text stands under (absent at the top level). Throws Problem::suspicious.
void checkString(const std::string& text, const std::vector<std::string>& needles, const std::optional<std::string>& key);
bool looksLikeFileName(std::string_view text);

} // namespace amb::DiagnosticsGuard
