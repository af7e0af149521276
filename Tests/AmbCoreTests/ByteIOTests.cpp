/*
 * Checks the little-endian ByteWriter and the cursor-based ByteReader that reads its output back.
 * Writes append to the public data buffer and reads advance an offset. Each read either consumes
 * its full width or throws WireError, leaving the offset where it was. The tests pin byte order,
 * bit-exact float round trips, truncation and negative counts.
 */
#include "AmbCore/Wire/ByteReader.h"
#include "AmbCore/Wire/ByteWriter.h"
#include "AmbCore/Wire/WireError.h"
#include "Support/Hex.h"

#include <bit>
#include <gtest/gtest.h>

namespace amb {
namespace {

using test::hex;

TEST(ByteWriter, WritesLittleEndianValues)
{
    ByteWriter writer(32);
    writer.u8(0xAB);
    writer.u16(0x0102);
    writer.u32(0x50626D41);
    writer.u64(0x0807060504030201);
    writer.zeros(0);
    writer.zeros(2);
    writer.bytes(hex("FF EE"));
    // Each integer is stored low byte first, so 0x0102 becomes 02 01; zeros(0) adds nothing while
    // zeros(2) adds two bytes.
    EXPECT_EQ(writer.data, hex("AB 02 01 41 6D 62 50 01 02 03 04 05 06 07 08 00 00 FF EE"));
}

TEST(ByteReader, RoundTripsEveryWidthBitForBit)
{
    const float nanWithPayload = std::bit_cast<float>(0x7FC12345u);
    ByteWriter writer;
    writer.u8(0xFE);
    writer.u16(0xBEEF);
    writer.u32(0xDEADBEEF);
    writer.u64(0x0123456789ABCDEF);
    writer.f32(-0.0f);
    writer.f32(nanWithPayload);

    ByteReader reader(writer.data);
    EXPECT_EQ(reader.u8(), 0xFE);
    EXPECT_EQ(reader.u16(), 0xBEEF);
    EXPECT_EQ(reader.u32(), 0xDEADBEEFu);
    EXPECT_EQ(reader.u64(), 0x0123456789ABCDEFu);
    // Compared as bits because -0.0 equals 0.0 and a NaN equals nothing, so only the bit pattern
    // shows that the sign and the payload survived.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(reader.f32()), 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(reader.f32()), 0x7FC12345u);
    EXPECT_EQ(reader.remaining(), 0);
}

TEST(ByteReader, FailedReadConsumesNothing)
{
    const Bytes three = hex("01 02 03");
    ByteReader reader(three);
    EXPECT_THROW(reader.u32(), WireError);
    // The four-byte read failed on three bytes yet left the offset at zero, so the single-byte
    // reads that follow still see every byte.
    EXPECT_EQ(reader.offset(), 0);
    EXPECT_EQ(reader.u8(), 1);
    EXPECT_EQ(reader.u8(), 2);
    EXPECT_EQ(reader.u8(), 3);
    try {
        reader.u8();
        FAIL() << "expected truncated";
    } catch (const WireError& error) {
        EXPECT_EQ(error, WireError::truncated());
    }
    EXPECT_EQ(reader.offset(), 3);
}

TEST(ByteReader, CountsAtTheEdges)
{
    const Bytes two = hex("0A 0B");
    ByteReader reader(two);
    // Negative counts throw rather than move backwards, and the offset check below shows they
    // consume nothing.
    EXPECT_THROW(reader.skip(-1), WireError);
    EXPECT_THROW(reader.data(-1), WireError);
    EXPECT_EQ(reader.offset(), 0);
    reader.skip(2);
    reader.skip(0);
    EXPECT_TRUE(reader.data(0).empty());
    EXPECT_TRUE(reader.rest().empty());
    EXPECT_TRUE(reader.rest().empty());
}

TEST(ByteReader, RestDoesNotMoveAndDataCopiesOut)
{
    const Bytes bytes = hex("01 02 03 04");
    ByteReader reader(bytes);
    reader.u8();
    EXPECT_EQ(reader.rest(), hex("02 03 04"));
    EXPECT_EQ(reader.rest(), hex("02 03 04"));
    EXPECT_EQ(reader.data(2), hex("02 03"));
    // Copying a reader copies its position; advancing the copy leaves the original at offset 3.
    ByteReader copy = reader;
    copy.u8();
    EXPECT_EQ(reader.offset(), 3);
    EXPECT_EQ(copy.offset(), 4);
}

TEST(ByteReader, EmptyInputTruncatesEveryIntegerRead)
{
    const Bytes empty;
    ByteReader reader(empty);
    EXPECT_EQ(reader.remaining(), 0);
    EXPECT_THROW(reader.u8(), WireError);
    EXPECT_THROW(reader.u16(), WireError);
    EXPECT_THROW(reader.u32(), WireError);
    EXPECT_THROW(reader.u64(), WireError);
    EXPECT_THROW(reader.f32(), WireError);
}

} // namespace
} // namespace amb
