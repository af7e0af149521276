#pragma once

#include "AmbCore/Wire/Bytes.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace amb::Base64 {

// Standard alphabet with "=" padding, no line breaks.
std::string encode(std::span<const std::uint8_t> bytes);

// Strict: length a multiple of four, only the standard alphabet, padding only at the end and unused
// bits zero. Anything else gives no value.
std::optional<Bytes> decode(std::string_view text);

} // namespace amb::Base64
