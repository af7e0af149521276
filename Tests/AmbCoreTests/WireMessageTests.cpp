/*
 * Tests WireMessage encoding and decoding: reference ping bytes, a round trip through a full frame
 * for every message kind, payload errors per type, wrapping of control JSON errors, size limits
 * checked on encode, and repeatable control encoding. The helpers either catch the expected
 * WireError or split a frame back into header and payload and decode it.
 */
#include "AmbCore/Wire/WireError.h"
#include "AmbCore/Wire/WireMessage.h"
#include "Support/Hex.h"

#include <gtest/gtest.h>

namespace amb {

// Lets GoogleTest print a WireError through its description in failure messages; it sits in
// namespace amb so argument-dependent lookup finds it.
inline void PrintTo(const WireError& error, std::ostream* out) { *out << error.description(); }

namespace {

using test::hex;

WireError decodeError(MessageType type, const Bytes& payload)
{
    try {
        // The header's length always matches the payload, so only the payload content is judged.
        WireMessage::decode(WireHeader::make(type, static_cast<std::uint32_t>(payload.size())), payload);
    } catch (const WireError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded without error";
    return WireError::decoderPoisoned();
}

WireError encodeError(const WireMessage& message)
{
    try {
        message.encoded(1);
    } catch (const WireError& error) {
        return error;
    }
    ADD_FAILURE() << "encoded without error";
    return WireError::decoderPoisoned();
}

// Splits a frame into header and payload and decodes it again.
WireMessage roundTrip(const Bytes& frame)
{
    ByteReader reader(frame);
    const auto header = WireHeader::decode(reader);
    // The header's length field must count exactly the bytes after the 16-byte header.
    EXPECT_EQ(static_cast<size_t>(header.length), frame.size() - WireHeader::size);
    return WireMessage::decode(header, reader.restView());
}

VideoFrameHeader h264Header()
{
    VideoFrameHeader header;
    header.streamID = 3;
    header.codec = VideoCodec::h264;
    header.width = 640;
    header.height = 480;
    return header;
}

TEST(WireMessage, PingReferenceBytes)
{
    const Bytes frame = hex("41 6D 62 50 01 04 00 00 08 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00");
    EXPECT_EQ(WireMessage(WireMessage::ping{1}).encoded(1), frame);
    // The 8 bytes after the header are the payload; the same payload reads as ping or pong
    // depending only on the type in the header passed to decode.
    const Bytes payload(frame.begin() + 16, frame.end());
    EXPECT_EQ(WireMessage::decode(WireHeader::make(MessageType::ping, 8), payload), WireMessage(WireMessage::ping{1}));
    EXPECT_EQ(WireMessage::decode(WireHeader::make(MessageType::pong, 8), payload), WireMessage(WireMessage::pong{1}));
}

TEST(WireMessage, EveryKindRoundTripsWithItsType)
{
    InputEvent event;
    event.kind = InputEvent::Kind::keyDown;
    event.windowID = 9;
    event.keyCode = 12;
    // 640 × 4 × 2 = 5120 bytes, exactly bytesPerRow 2560 times height 2, the size a raw BGRA
    // payload must have.
    Bytes picture(640 * 4 * 2);
    picture[5] = 0xAB;
    VideoFrameHeader raw = h264Header();
    raw.codec = VideoCodec::rawBGRA;
    raw.width = 640;
    raw.height = 2;
    raw.bytesPerRow = 640 * 4;
    const struct {
        WireMessage message;
        MessageType type;
    } cases[] = {
        {WireMessage::control{ControlEnvelope(4, ControlMessage::listApps{})}, MessageType::control},
        {WireMessage::video{h264Header(), {0, 0, 0, 1, 0x65}}, MessageType::video},
        {WireMessage::video{h264Header(), {}}, MessageType::video},
        {WireMessage::video{raw, picture}, MessageType::video},
        {WireMessage::input{event}, MessageType::input},
        {WireMessage::ping{0xFFFFFFFFFFFFFFFFull}, MessageType::ping},
        {WireMessage::pong{42}, MessageType::pong},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message.type(), c.type);
        const Bytes frame = c.message.encoded(77);
        // Byte 5 of the frame holds the raw type value, as in the ping reference bytes.
        EXPECT_EQ(frame[5], MessageTypes::rawValue(c.type));
        EXPECT_EQ(roundTrip(frame), c.message);
    }
    const Bytes control = WireMessage(WireMessage::control{ControlEnvelope(4, ControlMessage::listApps{})}).encoded(2);
    // The control payload is the envelope as compact JSON.
    EXPECT_EQ(std::string(control.begin() + 16, control.end()), R"({"id":4,"message":{"listApps":{}}})");
}

TEST(WireMessage, MalformedPayloads)
{
    VideoFrameHeader raw = h264Header();
    raw.codec = VideoCodec::rawBGRA;
    raw.bytesPerRow = 640 * 4;
    ByteWriter rawOnly;
    raw.encode(rawOnly);
    ByteWriter h264Only;
    h264Header().encode(h264Only);
    // Ping and pong both report size errors as "ping size"; input must be exactly 40 bytes; a
    // video header cut short by one byte is truncated; a raw header with no pixels names the
    // expected bytesPerRow×height, 2560×480.
    const struct {
        MessageType type;
        Bytes payload;
        WireError expected;
    } cases[] = {
        {MessageType::ping, Bytes(7), WireError::malformedPayload("ping size 7")},
        {MessageType::pong, Bytes(9), WireError::malformedPayload("ping size 9")},
        {MessageType::ping, Bytes(), WireError::malformedPayload("ping size 0")},
        {MessageType::input, Bytes(39), WireError::malformedPayload("input size 39")},
        {MessageType::input, Bytes(41), WireError::malformedPayload("input size 41")},
        {MessageType::video, Bytes(h264Only.data.begin(), h264Only.data.end() - 1), WireError::truncated()},
        {MessageType::video, rawOnly.data, WireError::malformedPayload("raw payload 0 != 2560\u00D7480")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeError(c.type, c.payload), c.expected);

    // The encoded video frame header is 48 bytes, so a payload holding only that header is an h264
    // frame with empty data.
    const auto h264 = WireMessage::decode(WireHeader::make(MessageType::video, 48), h264Only.data);
    ASSERT_NE(h264.get<WireMessage::video>(), nullptr);
    EXPECT_TRUE(h264.get<WireMessage::video>()->data.empty());
}

TEST(WireMessage, ControlPayloadErrorsAreWrapped)
{
    for (const char* text : {"", "not json", "[]", R"({"id":1,"message":{}})", R"({"id":1,"message":{"quitApp":{}}})"}) {
        const std::string json = text;
        // Empty text, invalid JSON, a non-object, an empty message and a quitApp with no fields
        // all fail as malformedPayload with the "control JSON: " prefix.
        const auto error = decodeError(MessageType::control, Bytes(json.begin(), json.end()));
        EXPECT_EQ(error.kind(), WireError::Kind::malformedPayload) << text;
        EXPECT_EQ(error.message().rfind("control JSON: ", 0), 0u) << error.message();
    }
    const std::string twoKeys = R"({"id":1,"message":{"ok":{},"error":{}}})";
    EXPECT_EQ(decodeError(MessageType::control, Bytes(twoKeys.begin(), twoKeys.end())).message(),
              "control JSON: Invalid number of keys found, expected one. (at message)");
}

TEST(WireMessage, SizeLimitsOnEncode)
{
    // A control payload of exactly the limit passes, one byte more fails; the limit check is the same for
    // every type, so video is only checked past its limit (where nothing is allocated for the frame).
    const std::uint32_t controlLimit = MessageTypes::maxPayload(MessageType::control);
    const auto errorEnvelope = [](size_t messageLength) {
        return WireMessage(WireMessage::control{
            ControlEnvelope(1, ControlMessage::error{ErrorInfo{"c", std::string(messageLength, 'a')}})});
    };
    // Overhead is the payload size of an error envelope with an empty message; each 'a' adds one
    // byte, so a message of limit − overhead characters fills the payload exactly and one more
    // character exceeds it by one.
    const size_t overhead = errorEnvelope(0).encoded(1).size() - WireHeader::size;
    EXPECT_EQ(errorEnvelope(controlLimit - overhead).encoded(1).size(), WireHeader::size + controlLimit);
    EXPECT_EQ(encodeError(errorEnvelope(controlLimit - overhead + 1)), WireError::payloadTooLarge(1, controlLimit + 1));

    const std::uint32_t videoLimit = MessageTypes::maxPayload(MessageType::video);
    // A video payload is the 48-byte frame header plus data, so 48 + (limit − 47) = limit + 1
    // bytes; the error carries raw type 2.
    EXPECT_EQ(encodeError(WireMessage::video{h264Header(), Bytes(videoLimit - 47)}),
              WireError::payloadTooLarge(2, videoLimit + 1));

    const WireMessage nan = WireMessage::control{
        ControlEnvelope(1, ControlMessage::windowAction{WindowAction{1, WindowAction::Kind::move, WireRect{NAN, 0, 0, 0}}})};
    // A NaN coordinate cannot be written as JSON, so encoding throws JsonError instead of a
    // WireError.
    EXPECT_THROW(nan.encoded(1), JsonError);
}

TEST(WireMessage, SameEnvelopeEncodesToSameBytes)
{
    const WireMessage message = WireMessage::control{ControlEnvelope(
        9, 8, ControlMessage::menu{1, {MenuNode{"File", {0}, true, false, {}, {}}}})};
    // Two encodings of one envelope with the same sequence must match byte for byte.
    EXPECT_EQ(message.encoded(5), message.encoded(5));
}

} // namespace
} // namespace amb
