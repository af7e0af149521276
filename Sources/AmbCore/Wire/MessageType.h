/*
 * Lists the frame types of the wire header, their byte values, and the payload limit for each.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace amb {

enum class MessageType : std::uint8_t { control = 1, video = 2, input = 3, ping = 4, pong = 5 };

namespace MessageTypes {

inline constexpr std::array<MessageType, 5> all = {MessageType::control, MessageType::video, MessageType::input,
                                                   MessageType::ping, MessageType::pong};

constexpr std::uint8_t rawValue(MessageType type) { return static_cast<std::uint8_t>(type); }

constexpr std::optional<MessageType> fromRaw(std::uint8_t raw)
{
    // Only 1 through 5 are types; 0 and anything above 5 give nothing.
    if (raw >= 1 && raw <= 5)
        return static_cast<MessageType>(raw);
    return std::nullopt;
}

// Largest payload a frame of this type may carry.
constexpr std::uint32_t maxPayload(MessageType type)
{
    switch (type) {
    case MessageType::control: return 4'194'304;
    case MessageType::video: return 100'663'296;
    // The input and ping/pong limits equal their fixed payloads: one 40-byte input event and one
    // 8-byte value.
    case MessageType::input: return 40;
    case MessageType::ping:
    case MessageType::pong: return 8;
    }
    // Reached only for a value outside the enum's cases, where any non-empty payload exceeds the
    // limit.
    return 0;
}

} // namespace MessageTypes
} // namespace amb
