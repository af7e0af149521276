/*
 * Raw encoding: the buffer's rows, padding and all, become the payload of a key-frame message
 * whose header carries the source stride.
 */
#include "AmbStream/Codec/RawEncoder.h"

#include "AmbStream/Codec/PixelBuffers.h"

namespace amb {

void RawEncoder::encode(const PixelBufferRef& buffer, const FrameInfo& info, Output output)
{
    // Throws before anything is output if the buffer is not BGRA or has no base address.
    auto raw = PixelBuffers::rawPayload(*buffer);
    VideoFrameHeader header = frameHeader(info, VideoCodec::rawBGRA, buffer->width(), buffer->height());
    header.flags = VideoFrameHeader::Flags::keyframe();
    header.bytesPerRow = static_cast<std::uint32_t>(raw.bytesPerRow);
    header.pixelFormat = PixelBuffers::bgra;
    output({header, std::move(raw.data)});
}

} // namespace amb
