/*
 * Holds the bounds check that every read goes through, and reads a float as the raw bits of four
 * little-endian bytes.
 */
#include "AmbCore/Wire/ByteReader.h"

#include "AmbCore/Wire/WireError.h"

#include <bit>

namespace amb {

std::span<const std::uint8_t> ByteReader::take(std::int64_t count)
{
    if (count < 0 || count > remaining())
        throw WireError::truncated();
    const auto span = bytes_.subspan(static_cast<size_t>(offset_), static_cast<size_t>(count));
    offset_ += count;
    return span;
}

float ByteReader::f32() { return std::bit_cast<float>(u32()); }

} // namespace amb
