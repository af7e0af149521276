/*
 * Unicode helpers for the diagnostics code, built on ICU. Most of them decode UTF-8 into a vector
 * of scalars with scalars, test or filter each scalar, and encode the result again with utf8.
 * Lower-casing and normalising go through an ICU UnicodeString instead. The blank, line-break and
 * spelling tables are constants, and no function keeps state between calls.
 */
#include "AmbCore/Diagnostics/DiagnosticsText.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

namespace amb::DiagnosticsText {
namespace {

// The blanks: tab and every space separator (general category Zs).
constexpr std::array<char32_t, 18> blanks = {0x0009, 0x0020, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                             0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x202F, 0x205F, 0x3000};
// Line breaks: line feed to carriage return, next line, line and paragraph separators.
constexpr std::array<char32_t, 7> lineBreaks = {0x000A, 0x000B, 0x000C, 0x000D, 0x0085, 0x2028, 0x2029};

// Linear searches; the tables are short.
bool isBlank(char32_t c) { return std::find(blanks.begin(), blanks.end(), c) != blanks.end(); }
bool isLineBreak(char32_t c) { return std::find(lineBreaks.begin(), lineBreaks.end(), c) != lineBreaks.end(); }

// UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 masks to 0x80 and counts as one, while
// 0xC3 masks to 0xC0 and does not.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

template <class Drop>
std::string trimmed(std::string_view text, Drop drop)
{
    // The back search stops at first, so last never comes before it; text made only of dropped
    // scalars gives an empty string.
    auto all = scalars(text);
    auto first = std::find_if_not(all.begin(), all.end(), drop);
    // base() turns the reverse position into the end just past the last kept scalar.
    auto last = std::find_if_not(all.rbegin(), std::make_reverse_iterator(first), drop).base();
    return utf8(std::vector<char32_t>(first, last));
}

bool isLetterOrNumber(char32_t c)
{
    const auto code = static_cast<UChar32>(c);
    // Any numeric type counts, not only decimal digits, so a fraction such as ½ is part of a word.
    return u_isalpha(code) || u_getIntPropertyValue(code, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Covers all three mark categories: non-spacing, spacing and enclosing.
bool isMark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

icu::UnicodeString unicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Applies an ICU normaliser; text it cannot handle comes back unchanged.
std::string normalized(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&))
{
    UErrorCode status = U_ZERO_ERROR;
    // Either getting the normaliser or normalising can fail, and each failure returns the input as
    // it was.
    const icu::Normalizer2* normalizer = instance(status);
    if (U_FAILURE(status))
        return std::string(text);
    const icu::UnicodeString result = normalizer->normalize(unicode(text), status);
    return U_FAILURE(status) ? std::string(text) : toUtf8(result);
}

// Lower-case Latin letters that no decomposition takes to ASCII.
constexpr std::array<std::pair<char32_t, std::string_view>, 11> asciiSpellings = {{
    {U'ß', "ss"}, {U'æ', "ae"}, {U'œ', "oe"}, {U'ø', "o"}, {U'đ', "d"}, {U'ð', "d"}, {U'þ', "th"}, {U'ł', "l"},
    {U'ı', "i"}, {U'ħ', "h"}, {U'ŀ', "l"},
}};

} // namespace

std::size_t scalarCount(std::string_view text)
{
    // Counts the bytes that start a scalar; for valid UTF-8 this equals scalars(text).size()
    // without decoding.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !isContinuation(c); }));
}

std::string_view scalarPrefix(std::string_view text, std::size_t n)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isContinuation(text[i]))
            continue;
        // Stops at the lead byte of scalar n+1, so the cut falls just before it: "héllo" with n 2
        // reaches 'l' at byte 3 and returns "hé".
        if (seen == n)
            return text.substr(0, i);
        ++seen;
    }
    // Reached when the text has no more than n scalars.
    return text;
}

std::vector<char32_t> scalars(std::string_view text)
{
    std::vector<char32_t> out;
    // Each scalar takes at least one byte, so the byte count bounds the size.
    out.reserve(text.size());
    const auto bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        // Advances i past a whole sequence, or past the bad bytes, which yield U+FFFD.
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

std::string utf8(const std::vector<char32_t>& scalars)
{
    std::string out;
    // Only a lower bound; each scalar needs one to four bytes.
    out.reserve(scalars.size());
    for (char32_t c : scalars) {
        std::uint8_t buffer[U8_MAX_LENGTH];
        std::int32_t length = 0;
        UBool error = false;
        U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
        // A value U8_APPEND cannot encode, such as a surrogate, is written as the replacement
        // character rather than dropped.
        if (error)
            out.append("\xEF\xBF\xBD");
        else
            out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
    }
    return out;
}

std::string lowercased(std::string_view text)
{
    // The root locale keeps Turkish and other language-specific rules out; the length can change,
    // since İ lowers to i followed by a combining dot.
    return toUtf8(unicode(text).toLower(icu::Locale::getRoot()));
}

std::string composed(std::string_view text)
{
    return normalized(text, [](UErrorCode& status) { return icu::Normalizer2::getNFCInstance(status); });
}

std::string asciiFolded(std::string_view text)
{
    // Decomposing first splits é into e and a combining accent, so dropping the non-spacing marks
    // below leaves e.
    const std::string decomposed =
        normalized(text, [](UErrorCode& status) { return icu::Normalizer2::getNFDInstance(status); });
    std::string out;
    for (char32_t c : scalars(decomposed)) {
        // Only non-spacing marks are removed; spacing and enclosing marks are kept.
        if (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_MN_MASK)
            continue;
        const auto spelled = std::find_if(asciiSpellings.begin(), asciiSpellings.end(),
                                          [&](const auto& entry) { return entry.first == c; });
        out += spelled != asciiSpellings.end() ? std::string(spelled->second) : utf8(std::vector<char32_t>{c});
    }
    // Recomposes what NFD took apart and no step removed, such as Hangul syllables, which
    // decompose into jamo that are not marks.
    return composed(out);
}

std::string trimmedBlanks(std::string_view text) { return trimmed(text, isBlank); }

std::string trimmedBlanksAndLineBreaks(std::string_view text)
{
    return trimmed(text, [](char32_t c) { return isBlank(c) || isLineBreak(c); });
}

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::vector<char32_t> word;
    for (char32_t c : scalars(text)) {
        // A mark joins a word only after a letter or number, so marks at the start of a word are
        // dropped; any other scalar ends the word: "a-b1" gives ["a", "b1"].
        if (isLetterOrNumber(c) || (isMark(c) && !word.empty())) {
            word.push_back(c);
        } else if (!word.empty()) {
            out.push_back(utf8(word));
            word.clear();
        }
    }
    if (!word.empty())
        out.push_back(utf8(word));
    return out;
}

} // namespace amb::DiagnosticsText
