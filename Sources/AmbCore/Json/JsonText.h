#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

namespace amb::JsonText {

// Deepest nesting of arrays and objects a parsed text may have, so that recursive readers stay bounded.
inline constexpr int maxDepth = 512;

// Parses one JSON text (UTF-8). Throws JsonError(dataCorrupted) for text that is not JSON, for numbers
// beyond double's range and for nesting deeper than maxDepth.
nlohmann::json parse(std::string_view text);
nlohmann::json parse(std::span<const std::uint8_t> bytes);

enum class Style { compact, pretty };

// Writes keys in ascending byte order, "/" as "\/", other characters as UTF-8 (invalid sequences become
// U+FFFD), numbers in the shortest form that reads back exactly, independent of the locale. Pretty
// style indents by two blanks and separates keys with " : ". Throws JsonError(invalidValue) for NaN
// or an infinite number.
std::string write(const nlohmann::json& value, Style style = Style::compact);

} // namespace amb::JsonText
