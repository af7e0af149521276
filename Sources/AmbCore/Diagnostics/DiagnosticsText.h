#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Unicode helpers of the diagnostics code. Texts are UTF-8; a scalar is one Unicode code point.
namespace amb::DiagnosticsText {

std::size_t scalarCount(std::string_view text);
// The first `n` scalars (the whole text when it is shorter); a scalar is never split.
std::string_view scalarPrefix(std::string_view text, std::size_t n);
// Decodes valid UTF-8; an invalid byte reads as U+FFFD.
std::vector<char32_t> scalars(std::string_view text);
std::string utf8(const std::vector<char32_t>& scalars);

// Full Unicode lower-casing, independent of the locale.
std::string lowercased(std::string_view text);
// Canonical composition (NFC): a letter and its combining accents become one scalar where Unicode has one.
std::string composed(std::string_view text);
// Accents removed and the Latin letters without a decomposition spelled in ASCII (ß as ss, ø as o, ł as l);
// for lower-case text. Other scripts keep their letters.
std::string asciiFolded(std::string_view text);

// Removes blanks (spaces and tabs, not line breaks) from both ends.
std::string trimmedBlanks(std::string_view text);
// Removes blanks and line breaks from both ends.
std::string trimmedBlanksAndLineBreaks(std::string_view text);

// Maximal runs of letters and numbers, with the combining marks that stand on them; everything else
// separates words.
std::vector<std::string> words(std::string_view text);

} // namespace amb::DiagnosticsText
