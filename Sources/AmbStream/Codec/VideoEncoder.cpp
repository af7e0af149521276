/*
 * Encoder pieces shared by every codec: the header fields copied from FrameInfo, and the text of
 * encoder errors.
 */
#include "AmbStream/Codec/VideoEncoder.h"

#include <fmt/format.h>

namespace amb {

VideoFrameHeader frameHeader(const FrameInfo& info, VideoCodec codec, int width, int height)
{
    VideoFrameHeader header;
    header.streamID = info.streamID;
    header.frameID = info.frameID;
    header.contentScale = info.contentScale;
    header.inputEcho = info.inputEcho;
    header.nativeScale = info.nativeScale;
    header.codec = codec;
    // The capture timestamp becomes the header's guest timestamp, which the decoder passes on to
    // its session.
    header.guestTimestampNs = info.timestampNs;
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    return header;
}

std::string_view EncoderError::caseName() const
{
    switch (kind_) {
    case Kind::sessionCreate: return "sessionCreate";
    case Kind::encode: return "encode";
    case Kind::sizeChanged: return "sizeChanged";
    }
    // Reached only for a kind value outside the enum.
    return "unknown";
}

std::string EncoderError::describe() const
{
    // sizeChanged has no status worth showing, so its text is the bare name.
    if (kind_ == Kind::sizeChanged)
        return std::string(caseName());
    return fmt::format("{}({})", caseName(), status_);
}

} // namespace amb
