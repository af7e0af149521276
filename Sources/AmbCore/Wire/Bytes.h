#pragma once

#include <cstdint>
#include <vector>

namespace amb {

// The byte buffer of every binary format.
using Bytes = std::vector<std::uint8_t>;

} // namespace amb
