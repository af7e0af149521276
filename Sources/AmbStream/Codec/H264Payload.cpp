/*
 * Writes and reads the H.264 video payload. It is an optional parameter-set block, one count byte
 * and then each set behind a 16-bit length, followed by the AVCC access unit. `encoded` applies
 * the same filter as `writableSets`, so the count byte matches the sets actually written. `decode`
 * requires a count from 2 to 8 and non-empty sets. It then checks that the remaining bytes are
 * whole length-prefixed NAL units.
 */
#include "AmbStream/Codec/H264Payload.h"

#include "AmbCore/Wire/ByteReader.h"
#include "AmbCore/Wire/ByteWriter.h"
#include "AmbCore/Wire/WireError.h"

#include <fmt/format.h>

namespace amb {

std::vector<Bytes> H264Payload::writableSets(const std::vector<Bytes>& sets)
{
    std::vector<Bytes> kept;
    // Example: ten sets of which the third is 70,000 bytes yield the first, second and fourth to
    // eighth, seven in all.
    for (std::size_t i = 0; i < sets.size() && i < maxSets; ++i)
        if (sets[i].size() <= maxSetLength)
            kept.push_back(sets[i]);
    return kept;
}

Bytes H264Payload::encoded() const
{
    // The extra 64 bytes are capacity headroom for the set block.
    ByteWriter writer(static_cast<std::int64_t>(avcc.size()) + 64);
    std::size_t keptCount = 0;
    // Counted first because the count byte precedes the sets it counts.
    for (std::size_t i = 0; i < parameterSets.size() && i < maxSets; ++i)
        if (parameterSets[i].size() <= maxSetLength)
            ++keptCount;
    // With nothing kept no count byte is written, so the header must not carry the parameter-set
    // flag: a reader expecting sets would take the access unit's first byte as the count.
    if (keptCount > 0) {
        writer.u8(static_cast<std::uint8_t>(keptCount));
        for (std::size_t i = 0; i < parameterSets.size() && i < maxSets; ++i) {
            const Bytes& set = parameterSets[i];
            if (set.size() > maxSetLength)
                continue;
            writer.u16(static_cast<std::uint16_t>(set.size()));
            writer.bytes(set);
        }
    }
    writer.bytes(avcc);
    return std::move(writer.data);
}

H264Payload H264Payload::decode(std::span<const std::uint8_t> bytes, bool hasParameterSets)
{
    H264Payload payload;
    ByteReader reader(bytes);
    if (hasParameterSets) {
        const std::uint8_t count = reader.u8();
        // Counts 0, 1 and above 8 are rejected; `encoded` may write 1, so only lists from
        // `writableSets` with at least two entries round-trip.
        if (count < minSetsRead || count > maxSets)
            throw WireError::malformedPayload(fmt::format("h264 parameter set count {}", count));
        payload.parameterSets.reserve(count);
        for (int i = 0; i < count; ++i) {
            const std::uint16_t length = reader.u16();
            if (length == 0)
                throw WireError::malformedPayload("empty parameter set");
            payload.parameterSets.push_back(reader.data(length));
        }
    }
    // Whatever follows the sets is the access unit.
    payload.avcc = reader.rest();
    validateAVCC(payload.avcc);
    return payload;
}

void H264Payload::validateAVCC(std::span<const std::uint8_t> avcc)
{
    if (avcc.empty())
        throw WireError::malformedPayload("empty access unit");
    std::size_t offset = 0;
    while (offset < avcc.size()) {
        if (avcc.size() - offset < 4)
            throw WireError::malformedPayload("truncated NAL length");
        // Each NAL unit is preceded by its length as a 4-byte big-endian number.
        const std::uint32_t n = static_cast<std::uint32_t>(avcc[offset]) << 24 | static_cast<std::uint32_t>(avcc[offset + 1]) << 16 |
                                static_cast<std::uint32_t>(avcc[offset + 2]) << 8 | avcc[offset + 3];
        // The subtraction cannot underflow because at least 4 bytes remain here. Example: 00 00 00
        // 02 AA BB gives n = 2 and offset 6, which equals the size, so the loop ends. A trailing
        // 1–3 bytes would fail the check above.
        if (n == 0 || n > avcc.size() - offset - 4)
            throw WireError::malformedPayload(fmt::format("NAL length {} out of range", n));
        offset += 4 + n;
    }
}

} // namespace amb
