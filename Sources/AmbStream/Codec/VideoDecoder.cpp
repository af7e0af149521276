/*
 * Decodes one stream. Raw BGRA frames are copied straight into a pooled buffer. H.264 frames go to
 * a decompression session, which is rebuilt whenever a frame brings parameter sets that differ
 * from the last accepted ones. Error texts are the case name plus status, except noParameterSets.
 */
#include "AmbStream/Codec/VideoDecoder.h"

#include "AmbStream/Codec/H264Payload.h"
#include "AmbStream/Codec/PixelBuffers.h"

#include <fmt/format.h>

namespace amb {

std::string_view DecoderError::caseName() const
{
    switch (kind_) {
    case Kind::formatDescription: return "formatDescription";
    case Kind::session: return "session";
    case Kind::decode: return "decode";
    case Kind::noParameterSets: return "noParameterSets";
    }
    return "unknown";
}

std::string DecoderError::describe() const
{
    if (kind_ == Kind::noParameterSets)
        return std::string(caseName());
    return fmt::format("{}({})", caseName(), status_);
}

VideoDecoder::VideoDecoder(DecompressionSessionFactory factory) : factory_(std::move(factory)) {}

void VideoDecoder::decode(const VideoFrameHeader& header, std::span<const std::uint8_t> payload, const Output& output)
{
    if (header.codec == VideoCodec::rawBGRA) {
        auto buffer = pool_.make(static_cast<int>(header.width), static_cast<int>(header.height));
        // Rows the payload does not cover stay unwritten in the pooled buffer.
        PixelBuffers::copyRows(*buffer, header.bytesPerRow, payload);
        output(DecodedFrame{header, std::move(buffer)});
        return;
    }
    const H264Payload parsed =
        H264Payload::decode(payload, header.flags.contains(VideoFrameHeader::Flags::parameterSets()));
    // A frame without sets, or with the current ones again, keeps the existing session.
    if (!parsed.parameterSets.empty() && parsed.parameterSets != lastSets_)
        configure(parsed.parameterSets);
    // Reached by H.264 frames that arrive before any usable sets, or after invalidate().
    if (!session_)
        throw DecoderError::noParameterSets();
    auto image = session_->decode(parsed.avcc, header.guestTimestampNs, static_cast<int>(header.width),
                                  static_cast<int>(header.height), pool_);
    output(DecodedFrame{header, std::move(image)});
}

void VideoDecoder::configure(const std::vector<Bytes>& sets)
{
    // Dropping the old session first means a throwing or failing factory leaves neither a session
    // nor remembered sets, so the next frame with the same sets tries again.
    invalidate();
    session_ = factory_(sets);
    if (!session_)
        throw DecoderError::session(-1);
    // Remembered only once the session exists.
    lastSets_ = sets;
}

void VideoDecoder::invalidate()
{
    session_.reset();
    lastSets_.clear();
}

} // namespace amb
