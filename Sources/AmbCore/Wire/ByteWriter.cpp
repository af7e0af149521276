/*
 * Writes a float as the little-endian bytes of its bit pattern, through u32.
 */
#include "AmbCore/Wire/ByteWriter.h"

#include <bit>

namespace amb {

void ByteWriter::f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }

} // namespace amb
