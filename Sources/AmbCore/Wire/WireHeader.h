#pragma once

#include "AmbCore/Wire/ByteReader.h"
#include "AmbCore/Wire/ByteWriter.h"
#include "AmbCore/Wire/MessageType.h"

#include <cstdint>

namespace amb {

// The 16-byte header in front of every frame on every channel.
struct WireHeader {
    static constexpr int size = 16;
    static constexpr std::uint32_t magic = 0x50626D41; // "AmbP"
    static constexpr std::uint8_t currentVersion = 1;

    std::uint8_t version = currentVersion;
    MessageType type = MessageType::control;
    std::uint16_t flags = 0;
    std::uint32_t length = 0;
    std::uint32_t sequence = 0;

    static WireHeader make(MessageType type, std::uint32_t length, std::uint16_t flags = 0, std::uint32_t sequence = 0)
    {
        return WireHeader{currentVersion, type, flags, length, sequence};
    }

    void encode(ByteWriter& writer) const;
    // Reads 16 bytes; throws WireError (badMagic, unsupportedVersion, unknownType, payloadTooLarge, truncated).
    static WireHeader decode(ByteReader& reader);

    bool operator==(const WireHeader&) const = default;
};

} // namespace amb
