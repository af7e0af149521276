#include "AmbStream/Codec/AvHolders.h"
#include "AmbStream/Codec/NalUnits.h"
#include "AmbStream/Codec/PixelBuffers.h"
#include "AmbStream/Codec/VideoDecoder.h"

#include <cstring>

namespace amb {
namespace {

class AvDecompressionSession final : public DecompressionSession {
public:
    AvDecompressionSession(const av::Library& ffmpeg, av::CodecContext context)
        : ffmpeg_(ffmpeg), context_(std::move(context))
    {
    }

    std::int32_t prepare()
    {
        frame_.reset(ffmpeg_.av_frame_alloc());
        packet_.reset(ffmpeg_.av_packet_alloc());
        return frame_ && packet_ ? 0 : AVERROR(ENOMEM);
    }

    PixelBufferRef decode(std::span<const std::uint8_t> avcc, std::uint64_t timestampNs, int width, int height,
                          PixelBufferPool& pool) override
    {
        if (avcc.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
            throw DecoderError::decode(AVERROR(EINVAL));
        ffmpeg_.av_packet_unref(packet_.get());
        if (const int status = ffmpeg_.av_new_packet(packet_.get(), static_cast<int>(avcc.size())); status < 0)
            throw DecoderError::decode(status);
        std::memcpy(packet_->data, avcc.data(), avcc.size());
        packet_->pts = static_cast<std::int64_t>(timestampNs & INT64_MAX);
        if (const int status = ffmpeg_.avcodec_send_packet(context_.get(), packet_.get()); status < 0)
            throw DecoderError::decode(status);
        ffmpeg_.av_frame_unref(frame_.get());
        if (const int status = ffmpeg_.avcodec_receive_frame(context_.get(), frame_.get()); status < 0)
            throw DecoderError::decode(status);
        if (frame_->width < width || frame_->height < height || width < 1 || height < 1)
            throw DecoderError::decode(AVERROR_INVALIDDATA);

        scaler_.reset(ffmpeg_.sws_getCachedContext(scaler_.release(), width, height,
                                               static_cast<AVPixelFormat>(frame_->format), width, height,
                                               AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
        if (!scaler_)
            throw DecoderError::decode(AVERROR(EINVAL));
        auto image = pool.make(width, height);
        std::uint8_t* planes[1] = {image->baseAddress()};
        const int strides[1] = {static_cast<int>(image->bytesPerRow())};
        if (ffmpeg_.sws_scale(scaler_.get(), frame_->data, frame_->linesize, 0, height, planes, strides) != height)
            throw DecoderError::decode(AVERROR(EINVAL));
        return image;
    }

private:
    const av::Library& ffmpeg_;
    av::CodecContext context_;
    av::Frame frame_;
    av::Packet packet_;
    av::Scaler scaler_;
};

} // namespace

std::unique_ptr<DecompressionSession> makeAvDecompressionSession(const std::vector<Bytes>& sets)
{
    const Bytes record = NalUnits::avcC(sets);
    if (record.empty())
        throw DecoderError::formatDescription(AVERROR_INVALIDDATA);
    const av::Library* library = av::Library::get();
    if (library == nullptr)
        throw DecoderError::session(AVERROR_DECODER_NOT_FOUND);
    const av::Library& ffmpeg = *library;
    const AVCodec* codec = ffmpeg.avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr)
        throw DecoderError::session(AVERROR_DECODER_NOT_FOUND);
    av::CodecContext context(ffmpeg.avcodec_alloc_context3(codec));
    if (!context)
        throw DecoderError::session(AVERROR(ENOMEM));
    context->extradata = static_cast<std::uint8_t*>(ffmpeg.av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context->extradata == nullptr)
        throw DecoderError::formatDescription(AVERROR(ENOMEM));
    std::memcpy(context->extradata, record.data(), record.size());
    context->extradata_size = static_cast<int>(record.size());
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_count = 1;
    if (const int status = ffmpeg.avcodec_open2(context.get(), codec, nullptr); status < 0)
        throw DecoderError::session(status);
    auto session = std::make_unique<AvDecompressionSession>(ffmpeg, std::move(context));
    if (const int status = session->prepare(); status < 0)
        throw DecoderError::session(status);
    return session;
}

} // namespace amb
