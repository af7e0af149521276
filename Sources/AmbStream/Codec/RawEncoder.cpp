#include "AmbStream/Codec/RawEncoder.h"

#include "AmbStream/Codec/PixelBuffers.h"

namespace amb {

void RawEncoder::encode(const PixelBufferRef& buffer, const FrameInfo& info, Output output)
{
    auto raw = PixelBuffers::rawPayload(*buffer);
    VideoFrameHeader header;
    header.streamID = info.streamID;
    header.frameID = info.frameID;
    header.contentScale = info.contentScale;
    header.inputEcho = info.inputEcho;
    header.nativeScale = info.nativeScale;
    header.codec = VideoCodec::rawBGRA;
    header.flags = VideoFrameHeader::Flags::keyframe();
    header.guestTimestampNs = info.timestampNs;
    header.width = static_cast<std::uint32_t>(buffer->width());
    header.height = static_cast<std::uint32_t>(buffer->height());
    header.bytesPerRow = static_cast<std::uint32_t>(raw.bytesPerRow);
    header.pixelFormat = PixelBuffers::bgra;
    output({header, std::move(raw.data)});
}

} // namespace amb
