/*
 * Converts between the H.264 NAL framings: Annex B byte streams with start codes, length-prefixed
 * AVCC buffers and avcC records. `split` detects the framing from a start code at byte 0. It
 * returns views into its input, so that input must outlive the result. `toAVCC` re-frames such
 * views with 4-byte lengths. `parameterSets` reads the sets out of either extradata form. `avcC`
 * assembles a record from SPS and PPS units. Every parser returns an empty result, never a partial
 * one, when a length does not fit.
 */
#include "AmbStream/Codec/NalUnits.h"

namespace amb::NalUnits {
namespace {

// 0 when no start code begins at `at`; 00 00 01 gives 3, and 00 00 00 01 fails the first test and
// gives 4.
std::size_t startCodeLength(std::span<const std::uint8_t> bytes, std::size_t at)
{
    if (at + 3 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1)
        return 3;
    if (at + 4 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 0 && bytes[at + 3] == 1)
        return 4;
    return 0;
}

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::vector<std::span<const std::uint8_t>> splitByteStream(std::span<const std::uint8_t> bytes)
{
    std::vector<std::span<const std::uint8_t>> units;
    // Skips the leading start code, so the first unit begins right after it.
    std::size_t at = startCodeLength(bytes, 0);
    std::size_t begin = at;
    // Closes the unit [begin, end) and records it unless it is empty.
    auto finish = [&](std::size_t end) {
        // Zero bytes before the next start code are not part of the unit.
        while (end > begin && bytes[end - 1] == 0)
            --end;
        // Adjacent start codes, or a unit made only of zero bytes, produce nothing.
        if (end > begin)
            units.push_back(bytes.subspan(begin, end - begin));
    };
    // Only 00 00 01 is searched for; a 4-byte code's leading zero is trimmed by `finish` as a
    // trailing zero of the previous unit. Example: 00 00 00 01 67 AA 00 00 00 01 68 BB gives 67 AA
    // (found at index 7, trimmed to end 6) and 68 BB.
    while (at + 3 <= bytes.size()) {
        if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1) {
            finish(at);
            at += 3;
            begin = at;
        } else {
            ++at;
        }
    }
    finish(bytes.size());
    return units;
}

} // namespace

std::vector<std::span<const std::uint8_t>> split(std::span<const std::uint8_t> bytes)
{
    // Anything not starting with a start code is taken as length-prefixed.
    if (startCodeLength(bytes, 0) > 0)
        return splitByteStream(bytes);
    std::vector<std::span<const std::uint8_t>> units;
    std::size_t at = 0;
    while (bytes.size() - at >= 4) {
        const std::uint32_t length = bigEndian32(bytes.data() + at);
        // A zero or overlong length makes the whole buffer invalid.
        if (length == 0 || length > bytes.size() - at - 4)
            return {};
        units.push_back(bytes.subspan(at + 4, length));
        at += 4 + length;
    }
    // 1–3 leftover bytes also invalidate it; an empty input yields an empty list.
    if (at != bytes.size())
        return {};
    return units;
}

Bytes toAVCC(const std::vector<std::span<const std::uint8_t>>& units)
{
    std::size_t total = 0;
    for (const auto& unit : units)
        total += 4 + unit.size();
    Bytes out;
    out.reserve(total);
    for (const auto& unit : units) {
        const auto n = static_cast<std::uint32_t>(unit.size());
        out.insert(out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

std::vector<Bytes> parameterSets(std::span<const std::uint8_t> extradata)
{
    std::vector<Bytes> sets;
    if (startCodeLength(extradata, 0) > 0) {
        for (const auto& unit : splitByteStream(extradata))
            sets.emplace_back(unit.begin(), unit.end());
        return sets;
    }
    // avcC: version, profile, compatibility, level, length size, then counted SPS and PPS lists.
    if (extradata.size() < 7 || extradata[0] != 1)
        return {};
    std::size_t at = 5;
    for (int list = 0; list < 2; ++list) {
        if (at >= extradata.size())
            return {};
        // The SPS count sits in the low five bits (the upper three are reserved), the PPS count in
        // the whole byte.
        const int count = list == 0 ? extradata[at] & 0x1F : extradata[at];
        ++at;
        for (int i = 0; i < count; ++i) {
            if (extradata.size() - at < 2)
                return {};
            // Each set has a 2-byte big-endian length.
            const std::size_t length = static_cast<std::size_t>(extradata[at]) << 8 | extradata[at + 1];
            at += 2;
            if (length == 0 || extradata.size() - at < length)
                return {};
            sets.emplace_back(extradata.begin() + static_cast<std::ptrdiff_t>(at),
                              extradata.begin() + static_cast<std::ptrdiff_t>(at + length));
            at += length;
        }
    }
    return sets;
}

Bytes avcC(const std::vector<Bytes>& sets)
{
    std::vector<const Bytes*> sequence;
    std::vector<const Bytes*> picture;
    for (const Bytes& set : sets) {
        if (set.empty())
            return {};
        // The NAL type is in the low five bits of the first byte, e.g. 0x67 & 0x1F = 7 (SPS), 0x68
        // & 0x1F = 8 (PPS).
        const int type = set[0] & 0x1F;
        if (type == 7)
            sequence.push_back(&set);
        else if (type == 8)
            picture.push_back(&set);
        else
            return {};
    }
    // The limits are what the 5-bit SPS count and 8-bit PPS count can hold; the first SPS needs
    // four bytes to supply profile, compatibility and level.
    if (sequence.empty() || picture.empty() || sequence.size() > 31 || picture.size() > 255 || sequence[0]->size() < 4)
        return {};
    const Bytes& first = *sequence[0];
    // Bytes 1–3 copy the first SPS's profile, compatibility and level. 0xFF sets the reserved bits
    // with a length size of 4. 0xE0 | count packs the SPS count, e.g. two SPS give 0xE2.
    Bytes out = {1, first[1], first[2], first[3], 0xFF, static_cast<std::uint8_t>(0xE0 | sequence.size())};
    auto append = [&out](const Bytes& set) {
        out.push_back(static_cast<std::uint8_t>(set.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(set.size()));
        out.insert(out.end(), set.begin(), set.end());
    };
    for (const Bytes* set : sequence)
        append(*set);
    out.push_back(static_cast<std::uint8_t>(picture.size()));
    for (const Bytes* set : picture)
        append(*set);
    return out;
}

} // namespace amb::NalUnits
