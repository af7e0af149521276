/*
 * Checks the H.264 payload layout: an optional list of parameter sets (a count byte, then each set
 * behind a two-byte length) followed by the access unit as NAL units behind four-byte lengths.
 * decodeError turns a decode into the WireError it throws, or nullopt on success, so malformed
 * inputs can be listed as cases. The other tests check which sets encoded() keeps and that encode
 * and decode round-trip.
 */
#include "AmbStream/Codec/H264Payload.h"

#include "AmbCore/Wire/WireError.h"
#include "Support/Hex.h"

#include <gtest/gtest.h>

#include <optional>

namespace amb {
namespace {

using test::hex;

// Catches only WireError; any other exception escapes to the test.
std::optional<WireError> decodeError(const Bytes& bytes, bool hasSets)
{
    try {
        H264Payload::decode(bytes, hasSets);
    } catch (const WireError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(H264Payload, DecodeRejectsMalformedPayloads)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool hasSets;
        std::optional<WireError> expected;
    };
    // Set lengths are two bytes, low first ("0100" is 1), and NAL lengths four bytes, high first
    // ("0000000A" is 10); decode takes set counts only from 2 to 8. With the flag clear, the
    // leading bytes 02 01 00 67 are read as one NAL length, 0x02010067 = 33,620,071.
    const Case cases[] = {
        {"count 0", hex("00 00000001 AA"), true, WireError::malformedPayload("h264 parameter set count 0")},
        {"count 1", hex("01 0100 67 00000001 AA"), true, WireError::malformedPayload("h264 parameter set count 1")},
        {"count 9", hex("09"), true, WireError::malformedPayload("h264 parameter set count 9")},
        {"no count byte", {}, true, WireError::truncated()},
        {"empty set", hex("02 0100 67 0000"), true, WireError::malformedPayload("empty parameter set")},
        {"set past the end", hex("02 0100 67 0500 68 01"), true, WireError::truncated()},
        {"sets and nothing behind", hex("02 0100 67 0100 68"), true, WireError::malformedPayload("empty access unit")},
        {"empty without sets", {}, false, WireError::malformedPayload("empty access unit")},
        {"3-byte unit", hex("000001"), false, WireError::malformedPayload("truncated NAL length")},
        {"NAL one byte short", hex("0000000A 010203040506070809"), false,
         WireError::malformedPayload("NAL length 10 out of range")},
        {"NAL length 0", hex("00000000 01"), false, WireError::malformedPayload("NAL length 0 out of range")},
        {"huge NAL length", hex("FFFFFFFF 01"), false, WireError::malformedPayload("NAL length 4294967295 out of range")},
        {"tail after last NAL", hex("00000001 AA 0000"), false, WireError::malformedPayload("truncated NAL length")},
        {"exact end", hex("00000001 AA 00000002 BBCC"), false, std::nullopt},
        {"flag clear reads a count byte as unit", hex("02 0100 67 0100 68 00000001 AA"), false,
         WireError::malformedPayload("NAL length 33620071 out of range")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeError(c.bytes, c.hasSets), c.expected) << c.name;
}

TEST(H264Payload, EncodeKeepsAtMostEightSetsThatFit)
{
    const Bytes unit = hex("00000001 AA");
    // 65,535 is the largest length two bytes can hold; tooLong is one more and is dropped.
    const Bytes longest(65'535, 0x67);
    const Bytes tooLong(65'536, 0x68);
    auto nine = std::vector<Bytes>(9, hex("67"));
    // The ninth set is given different content from the first eight.
    nine[8] = hex("99");

    EXPECT_EQ(H264Payload({}, unit).encoded(), unit);
    EXPECT_EQ(H264Payload({tooLong}, unit).encoded(), unit);
    // A lone set is still written with count 1, while decode accepts counts only from 2, and
    // packageSample raises no flag for one set.
    EXPECT_EQ(H264Payload({hex("67")}, unit).encoded(), hex("01 0100 67 00000001 AA"));

    const Bytes ofNine = H264Payload(nine, unit).encoded();
    EXPECT_EQ(ofNine[0], 8);
    // Eight kept one-byte sets take 3 bytes each with their length: 1 + 24 + 5 = 30 bytes.
    EXPECT_EQ(ofNine.size(), 1 + 8 * 3 + unit.size());

    // A skipped set among the first eight is not replaced by the ninth.
    auto withSkip = nine;
    withSkip[3] = tooLong;
    const Bytes skipped = H264Payload(withSkip, unit).encoded();
    EXPECT_EQ(skipped[0], 7);
    EXPECT_EQ(skipped.size(), 1 + 7 * 3 + unit.size());
    EXPECT_EQ(H264Payload::writableSets(withSkip).size(), 7u);

    const Bytes big = H264Payload({longest, hex("68")}, unit).encoded();
    // 1 count byte, 2 + 65,535 for the longest set, 2 + 1 for the second, then the 5-byte unit.
    EXPECT_EQ(big.size(), 1 + 2 + 65'535 + 2 + 1 + unit.size());
    EXPECT_EQ(H264Payload::decode(big, true), H264Payload({longest, hex("68")}, unit));
}

TEST(H264Payload, RoundTripsTwoToEightSets)
{
    for (std::size_t count = 2; count <= 8; ++count) {
        std::vector<Bytes> sets;
        for (std::size_t i = 0; i < count; ++i)
            sets.push_back(Bytes(i + 1, static_cast<std::uint8_t>(0x60 + i)));
        // The access unit holds two NAL units, so decode must keep reading past the first.
        const H264Payload payload(sets, hex("00000002 6588 00000001 01"));
        EXPECT_EQ(H264Payload::decode(payload.encoded(), true), payload) << count;
    }
    // Without sets the payload is the bare unit and must be decoded with the flag clear.
    const H264Payload bare({}, hex("00000001 41"));
    EXPECT_EQ(H264Payload::decode(bare.encoded(), false), bare);
}

} // namespace
} // namespace amb
