#pragma once

#include <string_view>

namespace amb::AmbrelVersion {

// `string` and `arch` fill `softwareVersion` and `arch` of every hello the host and the agent send.
inline constexpr std::string_view string = "0.9.0-beta.6";
inline constexpr std::string_view arch = "x86_64";
inline constexpr std::string_view build = "2026.10.7";

} // namespace amb::AmbrelVersion
