#pragma once

#include "AmbCore/Wire/Bytes.h"
#include "AmbCore/Wire/ControlEnvelope.h"
#include "AmbCore/Wire/InputEvent.h"
#include "AmbCore/Wire/MessageType.h"
#include "AmbCore/Wire/VideoFrameHeader.h"
#include "AmbCore/Wire/WireHeader.h"

#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>

namespace amb {

// One complete message of the host–agent protocol. A plain value; build on one thread, read on any.
struct WireMessage {
    struct control { ControlEnvelope envelope; bool operator==(const control&) const = default; };
    struct video {
        VideoFrameHeader header;
        Bytes data;
        bool operator==(const video&) const = default;
    };
    struct input { InputEvent event; bool operator==(const input&) const = default; };
    struct ping { std::uint64_t value = 0; bool operator==(const ping&) const = default; };
    struct pong { std::uint64_t value = 0; bool operator==(const pong&) const = default; };

    using Case = std::variant<control, video, input, ping, pong>;

    template <class C>
        requires(!std::is_same_v<std::decay_t<C>, WireMessage> && std::is_constructible_v<Case, C>)
    WireMessage(C&& c) : value(std::forward<C>(c))
    {
    }

    MessageType type() const { return static_cast<MessageType>(value.index() + 1); }

    template <class C>
    const C* get() const
    {
        return std::get_if<C>(&value);
    }

    // The whole frame (16-byte header with version 1, flags 0 and `sequence`, then the payload), built in one
    // buffer. Throws WireError::payloadTooLarge when the payload exceeds the type's limit, or the JsonError
    // of a control payload that JSON cannot hold.
    Bytes encoded(std::uint32_t sequence) const;

    // Rebuilds a message from a payload; only the header's type is used. Throws WireError: truncated,
    // malformedPayload ("control JSON: …", "input size N", "ping size N", or the video header's texts).
    static WireMessage decode(const WireHeader& header, std::span<const std::uint8_t> payload);
    // A video payload already split into its 48 header bytes and the picture, which the message takes over.
    static WireMessage decodeVideo(std::span<const std::uint8_t> headerBytes, Bytes picture);

    Case value;

    bool operator==(const WireMessage&) const = default;
};

} // namespace amb
