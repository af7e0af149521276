/*
 * Writes and reads the fixed 48-byte video frame header and checks a raw picture's size against
 * it. decode parses a copy of the reader and advances the caller's reader only after the codec and
 * dimensions pass. validateRaw is a separate step, run once the payload length is known.
 */
#include "AmbCore/Wire/VideoFrameHeader.h"

#include "AmbCore/Wire/WireError.h"

#include <fmt/format.h>

namespace amb {

void VideoFrameHeader::encode(ByteWriter& writer) const
{
    writer.u32(streamID);
    writer.u8(VideoCodecs::rawValue(codec));
    writer.u8(flags.rawValue);
    writer.u16(contentScale);
    writer.u64(frameID);
    writer.u64(guestTimestampNs);
    writer.u32(width);
    writer.u32(height);
    writer.u32(bytesPerRow);
    writer.u32(pixelFormat);
    writer.u32(inputEcho);
    writer.u16(nativeScale);
    // 4+1+1+2+8+8, then five 4-byte fields, then 2 gives 46 bytes of fields, padded with 2 zero
    // bytes to 48.
    writer.zeros(2);
}

VideoFrameHeader VideoFrameHeader::decode(ByteReader& reader)
{
    // Read from a copy so that a failure leaves the caller's reader where it was.
    ByteReader in = reader;
    VideoFrameHeader header;
    header.streamID = in.u32();
    const auto rawCodec = in.u8();
    const auto codec = VideoCodecs::fromRaw(rawCodec);
    if (!codec)
        throw WireError::malformedPayload(fmt::format("codec {}", rawCodec));
    header.codec = *codec;
    header.flags.rawValue = in.u8();
    header.contentScale = in.u16();
    header.frameID = in.u64();
    header.guestTimestampNs = in.u64();
    header.width = in.u32();
    header.height = in.u32();
    header.bytesPerRow = in.u32();
    header.pixelFormat = in.u32();
    header.inputEcho = in.u32();
    header.nativeScale = in.u16();
    in.skip(2);
    // Checked only after all 48 bytes are read, so a short buffer fails while reading, before this
    // test; e.g. 0 by 600 or 20000 by 100 fails, while 16384 by 16384 passes.
    if (header.width == 0 || header.height == 0 || header.width > maxDimension || header.height > maxDimension)
        throw WireError::malformedPayload(fmt::format("dimensions {}x{}", header.width, header.height));
    reader = in;
    return header;
}

void VideoFrameHeader::validateRaw(std::int64_t payloadCount) const
{
    if (codec == VideoCodec::h264)
        return;
    // Widened to 64 bits so width×4 cannot wrap; each row must hold at least four bytes per pixel.
    if (static_cast<std::uint64_t>(bytesPerRow) < static_cast<std::uint64_t>(width) * 4)
        throw WireError::malformedPayload(fmt::format("bytesPerRow {} < width\u00D74", bytesPerRow));
    const std::uint64_t expected = static_cast<std::uint64_t>(bytesPerRow) * height;
    // The payload must be exactly bytesPerRow×height, e.g. 400×50 needs 20000 bytes; any extra
    // bytes or a negative count fail.
    if (payloadCount < 0 || static_cast<std::uint64_t>(payloadCount) != expected)
        throw WireError::malformedPayload(
            fmt::format("raw payload {} != {}\u00D7{}", payloadCount, bytesPerRow, height));
}

} // namespace amb
