#pragma once

#include <string>
#include <string_view>

namespace amb::Utf8 {

// Strict well-formedness: no overlong forms, surrogates or code points above U+10FFFF.
bool isValid(std::string_view text);

// The text with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string repaired(std::string_view text);

} // namespace amb::Utf8
