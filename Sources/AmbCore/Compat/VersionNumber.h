#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace amb::VersionNumber {

// The numeric components of a version text: the first run of ASCII digits and dots, split at the dots,
// at most six; a component too large for 64 bits counts as 0.
std::vector<std::int64_t> parts(std::string_view text);

// −1, 0 or 1; missing components count as 0, so "1", "1.0" and "1.0.0" are equal.
int compare(std::string_view a, std::string_view b);

} // namespace amb::VersionNumber
