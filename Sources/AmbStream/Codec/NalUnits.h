#pragma once

#include "AmbCore/Wire/Bytes.h"

#include <span>
#include <vector>

// Conversions between the H.264 NAL framings FFmpeg hands out and the ones of the video payload.
namespace amb::NalUnits {

// NAL units of a byte stream with 3- or 4-byte start codes, or of a buffer that is already
// length-prefixed (4-byte big-endian lengths), without their framing.
std::vector<std::span<const std::uint8_t>> split(std::span<const std::uint8_t> bytes);

// The units, each behind its 4-byte big-endian length.
Bytes toAVCC(const std::vector<std::span<const std::uint8_t>>& units);

// The parameter sets of an encoder's global header (start codes or an avcC record), in order.
std::vector<Bytes> parameterSets(std::span<const std::uint8_t> extradata);

// An avcC record for the decoder from sequence (type 7) and picture (type 8) parameter sets in any order;
// empty when a set is of another type or either kind is missing.
Bytes avcC(const std::vector<Bytes>& sets);

} // namespace amb::NalUnits
