#pragma once

#include <string_view>

namespace amb::MakerSite {

// The maker's web address (no trailing "/"): the base of its server's documents and the address the
// scanner's closing line names.
inline constexpr std::string_view webAddress = "https://ambrel.app";

} // namespace amb::MakerSite
