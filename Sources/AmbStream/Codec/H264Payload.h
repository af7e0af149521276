#pragma once

#include "AmbCore/Wire/Bytes.h"

#include <span>
#include <vector>

namespace amb {

// One H.264 access unit (AVCC: 4-byte big-endian NAL lengths) and, on key frames, the parameter sets
// (bare NAL units) to start decoding there. Whether sets are on the wire is told by the video header's flag.
struct H264Payload {
    static constexpr std::size_t maxSets = 8;
    static constexpr std::size_t minSetsRead = 2;
    static constexpr std::size_t maxSetLength = 65'535;

    std::vector<Bytes> parameterSets;
    Bytes avcc;

    // The sets `encoded` writes: the first 8, less any longer than 65,535 bytes.
    static std::vector<Bytes> writableSets(const std::vector<Bytes>& sets);

    // Never fails; the access unit is not checked.
    Bytes encoded() const;
    // Throws WireError (malformedPayload, truncated).
    static H264Payload decode(std::span<const std::uint8_t> bytes, bool hasParameterSets);
    // Throws WireError::malformedPayload unless the NAL lengths tile the buffer exactly.
    static void validateAVCC(std::span<const std::uint8_t> avcc);

    bool operator==(const H264Payload&) const = default;
};

} // namespace amb
