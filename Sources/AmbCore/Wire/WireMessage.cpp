/*
 * Turns a wire message into a complete frame and back. encoded picks the payload format from the
 * variant alternative, then lets frameWriter enforce the per-type limit and write the 16-byte
 * header before the payload. decode takes a header already read by WireHeader::decode, plus its
 * payload, and rebuilds the alternative, raising WireError on failure. decodeVideo handles a video
 * header and a picture that arrive as separate buffers.
 */
#include "AmbCore/Wire/WireMessage.h"

#include "AmbCore/Wire/WireError.h"
#include "AmbCore/Wire/WireJSON.h"

#include <limits>
#include <string>

namespace amb {
namespace {

// Checks the limit, then writes the frame header into a writer with room for the whole frame.
ByteWriter frameWriter(MessageType type, size_t payloadLength, std::uint32_t sequence)
{
    if (payloadLength > MessageTypes::maxPayload(type)) {
        // The length in the error saturates at the 32-bit maximum, so a payload larger than
        // 4294967295 bytes still yields a valid field.
        const auto reported = static_cast<std::uint32_t>(
            std::min<size_t>(payloadLength, std::numeric_limits<std::uint32_t>::max()));
        throw WireError::payloadTooLarge(MessageTypes::rawValue(type), reported);
    }
    ByteWriter writer(static_cast<std::int64_t>(WireHeader::size + payloadLength));
    WireHeader::make(type, static_cast<std::uint32_t>(payloadLength), 0, sequence).encode(writer);
    return writer;
}

} // namespace

Bytes WireMessage::encoded(std::uint32_t sequence) const
{
    return std::visit(
        [&](const auto& c) -> Bytes {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, control>) {
                // JSON encoding may throw JsonError, e.g. for a non-finite double, and encoded
                // lets it propagate unconverted.
                const std::string json = WireJSON::encode(c.envelope);
                auto writer = frameWriter(MessageType::control, json.size(), sequence);
                writer.bytes(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
                return std::move(writer.data);
            } else if constexpr (std::is_same_v<C, video>) {
                // The video payload counts the 48-byte picture header plus the picture bytes, e.g.
                // 48 + 20000 = 20048.
                auto writer = frameWriter(MessageType::video, VideoFrameHeader::size + c.data.size(), sequence);
                c.header.encode(writer);
                writer.bytes(c.data);
                return std::move(writer.data);
            } else if constexpr (std::is_same_v<C, input>) {
                auto writer = frameWriter(MessageType::input, InputEvent::size, sequence);
                c.event.encode(writer);
                return std::move(writer.data);
            } else {
                // Every remaining alternative is ping or pong; both carry one 8-byte value.
                auto writer = frameWriter(std::is_same_v<C, ping> ? MessageType::ping : MessageType::pong, 8, sequence);
                writer.u64(c.value);
                return std::move(writer.data);
            }
        },
        value);
}

WireMessage WireMessage::decode(const WireHeader& header, std::span<const std::uint8_t> payload)
{
    switch (header.type) {
    case MessageType::control:
        try {
            return control{WireJSON::decode<ControlEnvelope>(payload)};
        } catch (const JsonError& error) {
            // Any JSON failure leaves as malformedPayload, with the JSON description appended
            // after "control JSON: ".
            throw WireError::malformedPayload("control JSON: " + error.description());
        }
    case MessageType::video: {
        ByteReader reader(payload);
        const auto videoHeader = VideoFrameHeader::decode(reader);
        // Everything after the 48-byte header is the picture, and for raw frames its length must
        // match the header.
        videoHeader.validateRaw(reader.remaining());
        return video{videoHeader, reader.rest()};
    }
    case MessageType::input: {
        // Exactly 40 bytes; the header limit stops only longer payloads, so a shorter one is
        // caught here.
        if (payload.size() != static_cast<size_t>(InputEvent::size))
            throw WireError::malformedPayload("input size " + std::to_string(payload.size()));
        ByteReader reader(payload);
        return input{InputEvent::decode(reader)};
    }
    case MessageType::ping:
    case MessageType::pong: {
        if (payload.size() != 8)
            throw WireError::malformedPayload("ping size " + std::to_string(payload.size()));
        ByteReader reader(payload);
        const auto v = reader.u64();
        if (header.type == MessageType::ping)
            return ping{v};
        return pong{v};
    }
    }
    // Reached only for a type value outside the enum's cases.
    throw WireError::unknownType(MessageTypes::rawValue(header.type));
}

WireMessage WireMessage::decodeVideo(std::span<const std::uint8_t> headerBytes, Bytes picture)
{
    ByteReader reader(headerBytes);
    const auto videoHeader = VideoFrameHeader::decode(reader);
    // The picture is checked against the header before it is moved into the message.
    videoHeader.validateRaw(static_cast<std::int64_t>(picture.size()));
    return video{videoHeader, std::move(picture)};
}

} // namespace amb
