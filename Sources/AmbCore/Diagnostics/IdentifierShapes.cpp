#include "AmbCore/Diagnostics/IdentifierShapes.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace amb::IdentifierShapes {
namespace {

// Case-insensitive. An IPv4 address is four numbers of 0 to 255 that are not part of a longer dotted
// number, so five-part versions pass. An IPv6 address has eight groups, or "::" with at least one group
// beside it, and stands alone (so "std::vector" is no address).
constexpr const char* addressPattern = R"((?i))"
    R"([0-9a-f]{2}([:-])[0-9a-f]{2}(?:\1[0-9a-f]{2}){4})"
    R"(|[0-9a-f]{4}\.[0-9a-f]{4}\.[0-9a-f]{4})"
    R"(|[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})"
    R"(|(?<![0-9.])(?:(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9]))"
    R"((?![0-9]|\.[0-9]))"
    R"(|(?<![0-9a-z:.])(?:[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){7})"
    R"(|[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){0,6}::(?:[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){0,6})?)"
    R"(|::[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){0,6})(?![0-9a-z:]))";

// A word of 10 to 12 capital letters and digits, at least two of each: how the serial numbers of
// computers and their parts are printed.
constexpr const char* serialPattern = R"((?<![0-9A-Za-z])(?=(?:[A-Z]*[0-9]){2})(?=(?:[0-9]*[A-Z]){2}))"
                                      R"([A-Z0-9]{10,12}(?![0-9A-Za-z]))";

std::unique_ptr<icu::RegexPattern> compile(const char* pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, where, status));
    return U_SUCCESS(status) ? std::move(compiled) : nullptr;
}

// A pattern that does not compile finds everything: the text is refused rather than let through.
bool search(const icu::RegexPattern* pattern, const icu::UnicodeString& text)
{
    if (!pattern)
        return true;
    UErrorCode status = U_ZERO_ERROR;
    // A pattern is shared between threads; each search gets a matcher of its own.
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status) || !matcher)
        return true;
    const bool hit = matcher->find(status);
    return hit || U_FAILURE(status);
}

} // namespace

bool found(std::string_view text)
{
    static const auto addresses = compile(addressPattern);
    static const auto serials = compile(serialPattern);
    const auto units =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    return search(addresses.get(), units) || search(serials.get(), units);
}

} // namespace amb::IdentifierShapes
