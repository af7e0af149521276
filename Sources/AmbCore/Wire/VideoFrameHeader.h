#pragma once

#include "AmbCore/Wire/ByteReader.h"
#include "AmbCore/Wire/ByteWriter.h"
#include "AmbCore/Wire/VideoCodec.h"

#include <cstdint>

namespace amb {

// The 48-byte header in front of every picture on the video channel.
struct VideoFrameHeader {
    static constexpr int size = 48;
    static constexpr std::uint32_t maxDimension = 16'384;

    // A set of flag bits; bits other than the named ones are carried through untouched.
    struct Flags {
        std::uint8_t rawValue = 0;

        static constexpr std::uint8_t keyframeBit = 1;
        static constexpr std::uint8_t parameterSetsBit = 2;
        static constexpr Flags keyframe() { return {keyframeBit}; }
        static constexpr Flags parameterSets() { return {parameterSetsBit}; }

        constexpr bool contains(Flags other) const { return (rawValue & other.rawValue) == other.rawValue; }
        constexpr bool empty() const { return rawValue == 0; }
        constexpr void insert(Flags other) { rawValue |= other.rawValue; }
        constexpr void remove(Flags other) { rawValue &= static_cast<std::uint8_t>(~other.rawValue); }
        constexpr Flags operator|(Flags other) const { return {static_cast<std::uint8_t>(rawValue | other.rawValue)}; }
        constexpr Flags operator&(Flags other) const { return {static_cast<std::uint8_t>(rawValue & other.rawValue)}; }
        constexpr Flags operator-(Flags other) const { return {static_cast<std::uint8_t>(rawValue & ~other.rawValue)}; }
        bool operator==(const Flags&) const = default;
    };

    std::uint32_t streamID = 0;
    VideoCodec codec = VideoCodec::rawBGRA;
    Flags flags;
    std::uint16_t contentScale = 0;
    std::uint64_t frameID = 0;
    std::uint64_t guestTimestampNs = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerRow = 0;
    std::uint32_t pixelFormat = 0;
    std::uint32_t inputEcho = 0;
    std::uint16_t nativeScale = 0;

    void encode(ByteWriter& writer) const;
    // Reads 48 bytes; throws WireError (malformedPayload "codec N" / "dimensions WxH", truncated).
    static VideoFrameHeader decode(ByteReader& reader);
    // Checks a raw picture of `payloadCount` bytes against the header; any H.264 header passes.
    void validateRaw(std::int64_t payloadCount) const;

    bool operator==(const VideoFrameHeader&) const = default;
};

} // namespace amb
