#pragma once

#include "AmbCore/Scanner/AppScanner.h"

#include <string>
#include <string_view>

namespace amb::scan {

// Exactly `width` characters: padded with spaces, or cut to width − 1 characters and "…".
std::string cell(std::string_view text, std::size_t width);

// The text table, summary and (when Intel-only apps were found) the closing line; every line ends "\n".
std::string textReport(const AppScanner::Report& report, bool all);

} // namespace amb::scan
