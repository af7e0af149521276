#pragma once

#include "AmbStream/Codec/PixelBuffer.h"

#include <cstdint>
#include <optional>

// Reads the test pattern's probe square and frame counter back from any captured or decoded frame.
// `scale` is the pattern's pixels per point, `originY` the pattern's top inside the buffer in points.
namespace amb::TestPatternProbe {

// Nothing when the square cannot be read (other format, wholly outside).
std::optional<bool> squareIsWhite(const PixelBuffer& buffer, double scale, double originY);
// The 16 counter bits, bit 0 the leftmost cell; nothing when a cell cannot be read.
std::optional<std::uint64_t> counter(const PixelBuffer& buffer, double scale, double originY);

// Int(v) of the pattern's geometry: truncated toward zero, kept inside the 32-bit range.
std::int64_t truncatedInt(double value);

} // namespace amb::TestPatternProbe
