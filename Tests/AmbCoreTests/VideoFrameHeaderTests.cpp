/*
 * Tests the 48-byte video frame header. Every field must survive an encode and decode, unknown
 * flag bits included, and the two reserved trailing bytes are ignored on decode. Bad codecs,
 * truncation and out-of-range dimensions are rejected without consuming input. Raw picture payload
 * sizes are checked against the row stride and height, and the flag type is exercised as a bit
 * set.
 */
#include "AmbCore/Wire/VideoFrameHeader.h"
#include "AmbCore/Wire/WireError.h"
#include "Support/Hex.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

VideoFrameHeader distinctHeader()
{
    // Each field gets a value distinct from the others, so a field written at the wrong offset
    // shows up in the round trip.
    VideoFrameHeader h;
    h.streamID = 0x01020304;
    h.codec = VideoCodec::h264;
    h.flags = VideoFrameHeader::Flags{0x83};
    h.contentScale = 200;
    h.frameID = 0x1112131415161718;
    h.guestTimestampNs = 0x2122232425262728;
    h.width = 1280;
    h.height = 800;
    h.bytesPerRow = 5120;
    h.pixelFormat = 0x42475241;
    h.inputEcho = 99;
    h.nativeScale = 150;
    return h;
}

Bytes encoded(const VideoFrameHeader& header)
{
    ByteWriter writer(VideoFrameHeader::size);
    header.encode(writer);
    return writer.data;
}

WireError decodeError(Bytes bytes)
{
    ByteReader reader(bytes);
    try {
        VideoFrameHeader::decode(reader);
    } catch (const WireError& error) {
        // A failed decode must leave the reader at offset 0, having consumed nothing.
        EXPECT_EQ(reader.offset(), 0);
        return error;
    }
    ADD_FAILURE() << "decoded without error";
    return WireError::decoderPoisoned();
}

TEST(VideoFrameHeader, RoundTripsEveryFieldAndUnknownFlagBits)
{
    const auto header = distinctHeader();
    const Bytes bytes = encoded(header);
    ASSERT_EQ(bytes.size(), 48u);
    // The reserved bytes 46 and 47 are written as zero. Byte 5 carries the flags unchanged,
    // including bits the flag type does not name.
    EXPECT_EQ(bytes[46], 0);
    EXPECT_EQ(bytes[47], 0);
    EXPECT_EQ(bytes[5], 0x83);
    ByteReader reader(bytes);
    EXPECT_EQ(VideoFrameHeader::decode(reader), header);
    EXPECT_EQ(reader.remaining(), 0);
}

TEST(VideoFrameHeader, IgnoresReservedBytes)
{
    Bytes bytes = encoded(distinctHeader());
    bytes[46] = 0xFF;
    bytes[47] = 0xFF;
    ByteReader reader(bytes);
    EXPECT_EQ(VideoFrameHeader::decode(reader), distinctHeader());
}

TEST(VideoFrameHeader, RefusesBadCodecAndDimensions)
{
    auto withCodec = [](std::uint8_t codec) {
        Bytes bytes = encoded(distinctHeader());
        // Byte 4 holds the codec.
        bytes[4] = codec;
        return bytes;
    };
    auto withSize = [](std::uint32_t width, std::uint32_t height) {
        auto h = distinctHeader();
        h.width = width;
        h.height = height;
        return encoded(h);
    };
    // The 47-byte case has a valid codec but one byte too few, so it fails as truncated. The
    // 5-byte hex case fails on codec 3 instead, which shows the codec is checked as soon as its
    // byte is read.
    Bytes short47 = withCodec(1);
    short47.pop_back();
    struct Case {
        Bytes bytes;
        WireError expected;
    };
    const Case cases[] = {
        {withCodec(0), WireError::malformedPayload("codec 0")},
        {withCodec(3), WireError::malformedPayload("codec 3")},
        {test::hex("00 00 00 00 03"), WireError::malformedPayload("codec 3")},
        {short47, WireError::truncated()},
        {withSize(16'385, 10), WireError::malformedPayload("dimensions 16385x10")},
        {withSize(10, 0), WireError::malformedPayload("dimensions 10x0")},
        {withSize(0, 600), WireError::malformedPayload("dimensions 0x600")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeError(c.bytes), c.expected) << c.expected.description();

    // 16,384 is the largest accepted width and height; 16,385 or a zero in either one is refused.
    const Bytes largest = withSize(16'384, 16'384);
    ByteReader reader(largest);
    EXPECT_EQ(VideoFrameHeader::decode(reader).width, 16'384u);
}

TEST(VideoFrameHeader, ValidatesRawPictureSize)
{
    struct Case {
        VideoCodec codec;
        std::uint32_t width, height, bytesPerRow;
        std::int64_t payload;
        const char* error; // nullptr: accepted
    };
    // For rawBGRA, bytesPerRow must be at least width×4 and the payload exactly
    // bytesPerRow×height. A width of 100 needs 400 per row, so 2 rows need 800, and rows padded to
    // 512 need 1024. The largest case is 65,536×16,384 = 1,073,741,824. For h264, neither the
    // stride nor the size is checked.
    const Case cases[] = {
        {VideoCodec::rawBGRA, 100, 2, 399, 798, "bytesPerRow 399 < width\u00D74"},
        {VideoCodec::rawBGRA, 100, 2, 400, 799, "raw payload 799 != 400\u00D72"},
        {VideoCodec::rawBGRA, 100, 2, 400, 100, "raw payload 100 != 400\u00D72"},
        {VideoCodec::rawBGRA, 100, 2, 400, 800, nullptr},
        {VideoCodec::rawBGRA, 100, 2, 512, 1024, nullptr},
        {VideoCodec::rawBGRA, 100, 2, 512, 800, "raw payload 800 != 512\u00D72"},
        {VideoCodec::rawBGRA, 16'384, 16'384, 65'536, 1'073'741'824, nullptr},
        {VideoCodec::h264, 100, 2, 0, 12345, nullptr},
    };
    for (const auto& c : cases) {
        VideoFrameHeader h;
        h.codec = c.codec;
        h.width = c.width;
        h.height = c.height;
        h.bytesPerRow = c.bytesPerRow;
        if (c.error) {
            try {
                h.validateRaw(c.payload);
                ADD_FAILURE() << "accepted " << c.error;
            } catch (const WireError& error) {
                EXPECT_EQ(error, WireError::malformedPayload(c.error));
            }
        } else {
            EXPECT_NO_THROW(h.validateRaw(c.payload));
        }
    }
}

TEST(VideoFrameHeaderFlags, SetOperations)
{
    using Flags = VideoFrameHeader::Flags;
    Flags flags;
    EXPECT_TRUE(flags.empty());
    flags.insert(Flags::keyframe());
    flags.insert(Flags::parameterSets());
    EXPECT_TRUE(flags.contains(Flags::keyframe() | Flags::parameterSets()));
    flags.remove(Flags::keyframe());
    EXPECT_EQ(flags, Flags::parameterSets());
    // Removing keyframe from 0x83 leaves 0x82: only that bit is cleared, and every other bit,
    // named or not, is kept.
    EXPECT_EQ((Flags{0x83} - Flags::keyframe()).rawValue, 0x82);
}

} // namespace
} // namespace amb
