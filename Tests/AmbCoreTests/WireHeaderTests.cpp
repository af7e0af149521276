/*
 * Tests decoding and encoding of the fixed 16-byte frame header: a round trip of reference bytes,
 * payload length limits per type, the error reported for each malformed header, and the text and
 * raw values of WireError and MessageType. A failed decode is expected to leave the reader where
 * it began.
 */
#include "AmbCore/Wire/WireError.h"
#include "AmbCore/Wire/WireHeader.h"
#include "Support/Hex.h"

#include <gtest/gtest.h>
#include <optional>

namespace amb {
namespace {

using test::hex;

// Runs WireHeader::decode and returns the WireError it throws, optionally recording where the
// reader stood afterwards; a decode that succeeds is recorded as a test failure, and
// decoderPoisoned is returned only so there is a value to compare.
WireError decodeError(const Bytes& bytes, std::int64_t* offsetAfter = nullptr)
{
    ByteReader reader(bytes);
    try {
        WireHeader::decode(reader);
    } catch (const WireError& error) {
        if (offsetAfter)
            *offsetAfter = reader.offset();
        return error;
    }
    ADD_FAILURE() << "decoded without error";
    return WireError::decoderPoisoned();
}

TEST(WireHeader, ReferenceBytesRoundTrip)
{
    // These bytes must decode to exactly make(input, 40, 0, 7) with nothing left over, and
    // encoding that header must give back the same bytes.
    const Bytes bytes = hex("41 6D 62 50 01 03 00 00 28 00 00 00 07 00 00 00");
    ByteReader reader(bytes);
    const WireHeader header = WireHeader::decode(reader);
    EXPECT_EQ(header, WireHeader::make(MessageType::input, 40, 0, 7));
    EXPECT_EQ(reader.remaining(), 0);

    ByteWriter writer(WireHeader::size);
    header.encode(writer);
    EXPECT_EQ(writer.data, bytes);
}

TEST(WireHeader, AcceptsAnyFlagsAndSequence)
{
    // Flags of all ones and both ends of the 32-bit sequence range pass through unchanged, so
    // decode places no limit on either field.
    for (std::uint32_t sequence : {0u, 4'294'967'295u}) {
        ByteWriter writer;
        WireHeader::make(MessageType::ping, 8, 0xFFFF, sequence).encode(writer);
        ByteReader reader(writer.data);
        const auto header = WireHeader::decode(reader);
        EXPECT_EQ(header.flags, 0xFFFF);
        EXPECT_EQ(header.sequence, sequence);
    }
}

TEST(WireHeader, LimitsPerType)
{
    struct Case {
        MessageType type;
        std::uint32_t length;
        bool accepted;
    };
    const Case cases[] = {
        {MessageType::control, 4'194'304, true},  {MessageType::control, 4'194'305, false},
        {MessageType::video, 100'663'296, true},  {MessageType::video, 100'663'297, false},
        {MessageType::input, 40, true},           {MessageType::input, 41, false},
        {MessageType::ping, 8, true},             {MessageType::ping, 9, false},
        {MessageType::pong, 8, true},             {MessageType::pong, 9, false},
    };
    for (const auto& c : cases) {
        ByteWriter writer;
        WireHeader::make(c.type, c.length).encode(writer);
        ByteReader reader(writer.data);
        if (c.accepted) {
            EXPECT_EQ(WireHeader::decode(reader).length, c.length);
        } else {
            // A length over the limit is refused with the raw type value and the length that was
            // read.
            EXPECT_EQ(decodeError(writer.data),
                      WireError::payloadTooLarge(MessageTypes::rawValue(c.type), c.length));
        }
    }
}

TEST(WireHeader, RefusesMalformedHeadersWithTheFirstErrorFound)
{
    struct Case {
        const char* bytes;
        WireError expected;
    };
    // The rows fix which check wins: four bytes are enough to judge the magic, so a short buffer
    // with wrong magic reports badMagic rather than truncated, and version 2 with unknown type 9
    // reports the version.
    const Case cases[] = {
        {"41 6D 62 50 01 00 00 00 00 00 00 00 00 00 00 00", WireError::unknownType(0)},
        {"41 6D 62 50 01 06 00 00 00 00 00 00 00 00 00 00", WireError::unknownType(6)},
        {"41 6D 62 50 02 01 00 00 00 00 00 00 00 00 00 00", WireError::unsupportedVersion(2)},
        {"41 6D 62 50 02 09 00 00 00 00 00 00 00 00 00 00", WireError::unsupportedVersion(2)},
        {"41 6D 62 51", WireError::badMagic(0x51626D41)},
        {"00 00 00 00 01 01", WireError::badMagic(0)},
        {"41 6D 62 50 01 01 00 00 00 00", WireError::truncated()},
        {"41 6D 62 50 01 01 00 00 10 00 00 00 00 00", WireError::truncated()},
        {"41 6D", WireError::truncated()},
    };
    for (const auto& c : cases) {
        std::int64_t offset = -1;
        EXPECT_EQ(decodeError(hex(c.bytes), &offset), c.expected) << c.bytes;
        // The offset is 0 after each failure: decode must consume nothing when it throws.
        EXPECT_EQ(offset, 0) << "consumed bytes on failure: " << c.bytes;
    }
}

TEST(WireError, DescribesCaseAndValues)
{
    EXPECT_EQ(WireError::payloadTooLarge(1, 4'194'305).description(), "payloadTooLarge(type: 1, length: 4194305)");
    EXPECT_EQ(WireError::badMagic(7).description(), "badMagic(7)");
    EXPECT_EQ(WireError::malformedPayload("codec 3").description(), "malformedPayload(\"codec 3\")");
    EXPECT_EQ(WireError::truncated().description(), "truncated");
    EXPECT_EQ(WireError::decoderPoisoned().caseName(), "decoderPoisoned");
    // Cases carrying the same number still differ by kind.
    EXPECT_NE(WireError::unknownType(6), WireError::unsupportedVersion(6));
}

TEST(MessageType, RawValues)
{
    EXPECT_EQ(MessageTypes::fromRaw(0), std::nullopt);
    EXPECT_EQ(MessageTypes::fromRaw(6), std::nullopt);
    for (auto type : MessageTypes::all)
        EXPECT_EQ(MessageTypes::fromRaw(MessageTypes::rawValue(type)), type);
}

} // namespace
} // namespace amb
