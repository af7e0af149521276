/*
 * Names the video codecs by their wire byte and converts between the two.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace amb {

enum class VideoCodec : std::uint8_t { rawBGRA = 1, h264 = 2 };

namespace VideoCodecs {

inline constexpr std::array<VideoCodec, 2> all = {VideoCodec::rawBGRA, VideoCodec::h264};

constexpr std::uint8_t rawValue(VideoCodec codec) { return static_cast<std::uint8_t>(codec); }

constexpr std::optional<VideoCodec> fromRaw(std::uint8_t raw)
{
    // Only 1 and 2 map to codecs; 0 and every other byte give nothing.
    if (raw == 1 || raw == 2)
        return static_cast<VideoCodec>(raw);
    return std::nullopt;
}

} // namespace VideoCodecs
} // namespace amb
