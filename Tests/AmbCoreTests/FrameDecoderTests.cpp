/*
 * Drives FrameDecoder, the incremental decoder that turns a byte stream into WireMessages, with
 * whole, split and corrupted frames. The tests check that any way of cutting the stream yields the
 * same messages in order. They also check how much it buffers between feeds, and how much storage
 * it keeps or gives back. A failed feed throws a WireError, drops the messages decoded in that
 * feed and poisons the decoder, so every later feed fails. Payload limits come from the message
 * type or from `setMaxPayload`, and lowering the limit does not affect a header that is already
 * pending.
 */
#include "AmbCore/Wire/FrameDecoder.h"
#include "AmbCore/Wire/WireError.h"
#include "Support/Hex.h"

#include <gtest/gtest.h>

namespace amb {

// Lets gtest print a WireError by its description when an equality check fails.
inline void PrintTo(const WireError& error, std::ostream* out) { *out << error.description(); }

namespace {

using test::hex;

// A complete 24-byte frame that decodes to `ping{1}`: a 16-byte header followed by an 8-byte
// payload.
const Bytes pingFrame = hex("41 6D 62 50 01 04 00 00 08 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00");

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes slice(const Bytes& bytes, size_t from, size_t to)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Returns the error thrown by one feed and records a test failure if the feed succeeds.
WireError feedError(FrameDecoder& decoder, const Bytes& bytes)
{
    try {
        decoder.feed(bytes);
    } catch (const WireError& error) {
        return error;
    }
    ADD_FAILURE() << "fed without error";
    return WireError::truncated();
}

VideoFrameHeader rawHeader(std::uint32_t width, std::uint32_t height)
{
    VideoFrameHeader header;
    header.streamID = 7;
    header.codec = VideoCodec::rawBGRA;
    header.width = width;
    header.height = height;
    header.bytesPerRow = width * 4;
    return header;
}

std::vector<WireMessage> sampleMessages()
{
    // 16 × 4 × 3 = 192 bytes, exactly the size `rawHeader(16, 3)` requires, filled with a counting
    // pattern so any misplaced byte shows up.
    Bytes picture(16 * 4 * 3);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i);
    VideoFrameHeader h264 = rawHeader(64, 48);
    h264.codec = VideoCodec::h264;
    InputEvent event;
    event.kind = InputEvent::Kind::mouseDown;
    event.x = 3.5f;
    // Covers every message type, an h264 frame with an empty payload, and another with content, so
    // frame ends fall at many different offsets.
    return {
        WireMessage::control{ControlEnvelope(1, ControlMessage::hello{Hello{1, Hello::Role::agent, "1", "os", "x86_64", {"h264"}, 2}})},
        WireMessage::video{rawHeader(16, 3), picture},
        WireMessage::input{event},
        WireMessage::video{h264, {}},
        WireMessage::ping{5},
        WireMessage::control{ControlEnvelope(2, 1, ControlMessage::ok{})},
        WireMessage::video{h264, {0, 0, 0, 1, 0x65, 0x88}},
        WireMessage::pong{5},
    };
}

TEST(FrameDecoder, AnyPieceSizeGivesTheSameMessagesInOrder)
{
    const auto messages = sampleMessages();
    Bytes stream;
    size_t largest = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
        // Each message is encoded with its index as the sequence number.
        const auto frame = messages[i].encoded(static_cast<std::uint32_t>(i));
        stream.insert(stream.end(), frame.begin(), frame.end());
        largest = std::max(largest, frame.size());
    }
    // Storage holds at most one frame's bytes plus one picture, never the whole stream.
    ASSERT_LT(2 * largest, stream.size());
    // Pieces of 15, 16 and 17 bytes cut just before, at and after the 16-byte header; the last
    // size feeds the whole stream at once.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{15}, size_t{16}, size_t{17}, size_t{47},
                         size_t{64}, size_t{100}, stream.size()}) {
        FrameDecoder decoder;
        std::vector<WireMessage> received;
        for (size_t at = 0; at < stream.size(); at += piece) {
            for (auto& message : decoder.feed(slice(stream, at, std::min(stream.size(), at + piece))))
                received.push_back(std::move(message));
            // Checked after every feed, not only at the end, so buffering must stay bounded at
            // every moment.
            EXPECT_LE(decoder.storageCapacity(), 2 * largest) << "piece " << piece;
        }
        EXPECT_EQ(received, messages) << "piece " << piece;
        EXPECT_EQ(decoder.bufferedCount(), 0);
    }
}

TEST(FrameDecoder, PingOneByteAtATime)
{
    FrameDecoder decoder;
    for (size_t i = 0; i + 1 < pingFrame.size(); ++i) {
        EXPECT_TRUE(decoder.feed(slice(pingFrame, i, i + 1)).empty());
        // After 20 bytes the 16-byte header has been consumed and only the 4 payload bytes are
        // counted as buffered.
        if (i + 1 == 20) {
            EXPECT_EQ(decoder.bufferedCount(), 4);
        }
    }
    const auto last = decoder.feed(slice(pingFrame, 23, 24));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0], WireMessage(WireMessage::ping{1}));
    EXPECT_EQ(decoder.bufferedCount(), 0);
    // An empty feed on a healthy decoder returns nothing and does not throw.
    EXPECT_TRUE(decoder.feed(Bytes()).empty());
}

TEST(FrameDecoder, MagicCheckedAsSoonAsFourBytesAreIn)
{
    FrameDecoder decoder;
    // No error after two or three bytes; the magic is only judged once four bytes are in, and the
    // fourth byte triggers the error.
    EXPECT_TRUE(decoder.feed(hex("48 54")).empty());
    EXPECT_TRUE(decoder.feed(hex("54")).empty());
    EXPECT_EQ(feedError(decoder, hex("50")), WireError::badMagic(0x50545448));
    // Once poisoned, every feed fails, even an empty one or a valid frame, and all storage has
    // been released.
    EXPECT_EQ(feedError(decoder, pingFrame), WireError::decoderPoisoned());
    EXPECT_EQ(feedError(decoder, Bytes()), WireError::decoderPoisoned());
    EXPECT_EQ(decoder.storageCapacity(), 0u);
    EXPECT_EQ(decoder.bufferedCount(), 0);
}

TEST(FrameDecoder, FramesAcrossFeeds)
{
    FrameDecoder decoder;
    const auto pong = WireMessage(WireMessage::pong{9}).encoded(2);
    // Two whole pings come out, and the first 10 bytes of the pong, less than a header, stay
    // buffered until the rest arrives.
    const auto first = decoder.feed(concat({pingFrame, pingFrame, slice(pong, 0, 10)}));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(decoder.bufferedCount(), 10);
    const auto second = decoder.feed(slice(pong, 10, pong.size()));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], WireMessage(WireMessage::pong{9}));
}

TEST(FrameDecoder, ErrorsPoisonAndDropTheMessagesOfTheirFeed)
{
    // Byte 4 carries the version and byte 5 the type, which the cases below corrupt.
    Bytes version2 = pingFrame;
    version2[4] = 2;
    Bytes unknownType = pingFrame;
    unknownType[5] = 9;
    VideoFrameHeader badRaw = rawHeader(4, 4);
    // The length field is little-endian: 0x29 = 41 is over the input limit and 0x27 = 39 is too
    // short, so an input payload must be 40 bytes. 0x400001 = 4,194,305 is one over 4 MiB for
    // control. A 4-byte video payload is reported as truncated. `rawHeader(4, 4)` needs 16 × 4 =
    // 64 bytes, not 15.
    const struct {
        const char* name;
        Bytes bytes;
        WireError expected;
    } cases[] = {
        {"version", concat({pingFrame, pingFrame, version2}), WireError::unsupportedVersion(2)},
        {"type", concat({pingFrame, unknownType}), WireError::unknownType(9)},
        {"input limit", hex("41 6D 62 50 01 03 00 00 29 00 00 00 00 00 00 00"), WireError::payloadTooLarge(3, 41)},
        {"control limit", hex("41 6D 62 50 01 01 00 00 01 00 40 00 00 00 00 00"), WireError::payloadTooLarge(1, 4'194'305)},
        {"empty ping", hex("41 6D 62 50 01 04 00 00 00 00 00 00 00 00 00 00"), WireError::malformedPayload("ping size 0")},
        {"short input", concat({hex("41 6D 62 50 01 03 00 00 27 00 00 00 00 00 00 00"), Bytes(39)}),
         WireError::malformedPayload("input size 39")},
        {"short video", concat({hex("41 6D 62 50 01 02 00 00 04 00 00 00 00 00 00 00"), Bytes(4)}), WireError::truncated()},
        {"raw size", WireMessage(WireMessage::video{badRaw, Bytes(15)}).encoded(1),
         WireError::malformedPayload("raw payload 15 != 16\u00D74")},
        {"bad magic after a frame", concat({pingFrame, hex("00 00 00 00")}), WireError::badMagic(0)},
    };
    for (const auto& c : cases) {
        FrameDecoder decoder;
        // In the cases with pings ahead of the bad frame, those pings are not returned either; the
        // feed only throws.
        EXPECT_EQ(feedError(decoder, c.bytes), c.expected) << c.name;
        EXPECT_EQ(feedError(decoder, pingFrame), WireError::decoderPoisoned()) << c.name;
        EXPECT_EQ(decoder.storageCapacity(), 0u) << c.name;
    }
}

TEST(FrameDecoder, ControlFrameOfLengthZeroFailsAsJson)
{
    FrameDecoder decoder;
    // A zero-length control payload passes the size checks and then fails to parse as JSON.
    const auto error = feedError(decoder, hex("41 6D 62 50 01 01 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(error.kind(), WireError::Kind::malformedPayload);
    // `rfind` at position 0 checks that the message starts with the prefix.
    EXPECT_EQ(error.message().rfind("control JSON: ", 0), 0u);
}

TEST(FrameDecoder, OwnPayloadLimit)
{
    const auto videoHeader = [](std::uint32_t length) {
        ByteWriter writer;
        // Header only, no payload, so only the length check can react.
        WireHeader::make(MessageType::video, length).encode(writer);
        return writer.data;
    };
    {
        FrameDecoder decoder;
        decoder.setMaxPayload(1000);
        // The limit is exclusive above it: 1001 fails, reported with video's type number 2, and
        // 1000 is accepted.
        EXPECT_EQ(feedError(decoder, videoHeader(1001)), WireError::payloadTooLarge(2, 1001));
    }
    {
        FrameDecoder decoder;
        decoder.setMaxPayload(1000);
        EXPECT_TRUE(decoder.feed(videoHeader(1000)).empty());
        // The decoder reserves no more than the limit for the announced payload.
        EXPECT_LE(decoder.storageCapacity(), 1000u);
    }
    {
        // A header already pending keeps its length when the limit is lowered afterwards.
        VideoFrameHeader h264 = rawHeader(64, 48);
        h264.codec = VideoCodec::h264;
        const auto frame = WireMessage(WireMessage::video{h264, Bytes(952)}).encoded(1);
        FrameDecoder decoder;
        decoder.setMaxPayload(1000);
        // 20 bytes complete the header and leave 4 payload bytes; the larger announced length was
        // already accepted under the limit of 1000.
        EXPECT_TRUE(decoder.feed(slice(frame, 0, 20)).empty());
        decoder.setMaxPayload(500);
        EXPECT_EQ(decoder.bufferedCount(), 4);
        EXPECT_EQ(decoder.feed(slice(frame, 20, frame.size())).size(), 1u);
    }
}

TEST(FrameDecoder, GivesStorageBackAfterLargeFrames)
{
    VideoFrameHeader raw = rawHeader(512, 520);
    // 512 × 4 × 520 = 1,064,960 bytes, fed in 64 KiB pieces below.
    Bytes picture(raw.bytesPerRow * raw.height, 0x5A);
    const auto video = WireMessage(WireMessage::video{raw, picture}).encoded(1);
    const auto control = WireMessage(WireMessage::control{
        ControlEnvelope(1, ControlMessage::error{ErrorInfo{"c", std::string(1'050'000, 'x')}})}).encoded(2);

    FrameDecoder decoder;
    for (size_t at = 0; at < video.size(); at += 65536)
        decoder.feed(slice(video, at, std::min(video.size(), at + 65536)));
    // Once the large frame is complete, the decoder keeps at most a header's worth of storage.
    EXPECT_LE(decoder.storageCapacity(), static_cast<size_t>(WireHeader::size));
    // The large control frame is decoded, and only the 8 leading ping bytes may stay buffered
    // afterwards.
    EXPECT_EQ(decoder.feed(concat({control, slice(pingFrame, 0, 8)})).size(), 1u);
    EXPECT_LE(decoder.storageCapacity(), 16u);
    EXPECT_EQ(decoder.feed(slice(pingFrame, 8, 24)).size(), 1u);
    EXPECT_GT(decoder.storageCapacity(), 0u) << "a small buffer is kept for reuse";
}

} // namespace
} // namespace amb
