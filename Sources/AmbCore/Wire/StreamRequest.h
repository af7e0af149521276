#pragma once

#include "AmbCore/Json/StrictJson.h"
#include "AmbCore/Wire/VideoCodec.h"

#include <cstdint>

namespace amb {

// One video stream of one guest window. The record accepts any values that decode; the fps and scale
// ranges are the receiver's check.
struct StreamRequest {
    std::uint32_t streamID = 0;
    std::uint32_t windowID = 0;
    std::int64_t fps = 60;
    double scale = 1.0;
    VideoCodec codec = VideoCodec::h264;

    bool operator==(const StreamRequest&) const = default;
};

// The codec as its number; any number other than a known codec's fails.
nlohmann::json writeJson(VideoCodec codec);
void readJson(const JsonIn& in, VideoCodec& codec);
nlohmann::json writeJson(const StreamRequest& request);
void readJson(const JsonIn& in, StreamRequest& request);

} // namespace amb
