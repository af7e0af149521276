#pragma once

#include <string_view>

namespace amb::BetaSite {

// Where problem reports go by mail.
inline constexpr std::string_view supportAddress = "support@ambrel.app";
// The mail body keeps this many user-perceived characters of the tester's text.
inline constexpr std::size_t mailTextCharacters = 4000;

} // namespace amb::BetaSite
