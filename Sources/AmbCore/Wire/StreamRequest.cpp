/*
 * Converts stream requests to and from JSON, writing the codec as its number, e.g. h264 as 2.
 */
#include "AmbCore/Wire/StreamRequest.h"

namespace amb {

nlohmann::json writeJson(VideoCodec codec) { return nlohmann::json(VideoCodecs::rawValue(codec)); }

void readJson(const JsonIn& in, VideoCodec& codec)
{
    // Reads the codec as an unsigned byte, then accepts only a known value; 3, for instance, fails
    // as dataCorrupted with the number in the message.
    const auto raw = in.as<std::uint8_t>();
    const auto known = VideoCodecs::fromRaw(raw);
    if (!known)
        in.fail(JsonError::Kind::dataCorrupted,
                "Cannot initialize VideoCodec from invalid UInt8 value " + std::to_string(raw));
    codec = *known;
}

nlohmann::json writeJson(const StreamRequest& request)
{
    return JsonObjectOut()
        .set("streamID", request.streamID)
        .set("windowID", request.windowID)
        .set("fps", request.fps)
        .set("scale", request.scale)
        .set("codec", request.codec)
        .take();
}

void readJson(const JsonIn& in, StreamRequest& request)
{
    request.streamID = in.required<std::uint32_t>("streamID");
    request.windowID = in.required<std::uint32_t>("windowID");
    // All five fields are required; the struct's defaults never stand in for a missing key.
    request.fps = in.required<std::int64_t>("fps");
    request.scale = in.required<double>("scale");
    request.codec = in.required<VideoCodec>("codec");
}

} // namespace amb
