/*
 * Adapts a `CompressionSession` to `VideoEncoder`. The constructor derives the session settings
 * and first asks for low-latency rate control. If the factory refuses, it asks again without it.
 * `encode` checks the picture size, then takes the pending key-frame request and the session under
 * the lock. It passes the picture on with a handler that turns each finished sample into an
 * `EncodedFrame` through `packageSample`. `invalidate` detaches the session, so any later `encode`
 * throws. It then lets the pending pictures finish.
 */
#include "AmbStream/Codec/H264Encoder.h"

#include "AmbStream/Codec/H264Payload.h"
#include "AmbStream/Codec/RawEncoder.h"

#include <climits>
#include <utility>

namespace amb {

std::int64_t H264Encoder::averageBitRate(int width, int height, int fps, double bitsPerPixel)
{
    // Example: 1920 × 1080 × 30 × 0.12 = 7,464,960 bits per second; 320 × 240 × 15 × 0.12 =
    // 138,240, which the floor below raises to 1,000,000.
    const double rate = static_cast<double>(width) * height * fps * bitsPerPixel;
    // Products at or beyond 9.0e18 are pinned to INT64_MAX so the conversion from double stays
    // within the range of int64.
    const std::int64_t truncated = rate >= 9.0e18 ? INT64_MAX : static_cast<std::int64_t>(rate);
    return truncated <= 1'000'000 ? 1'000'000 : truncated;
}

H264Encoder::H264Encoder(int width, int height, int fps, double bitsPerPixel, const CompressionSessionFactory& factory)
    : width_(width), height_(height), log_("com.ambrel.stream", "h264")
{
    CompressionSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fps = fps;
    settings.averageBitRate = averageBitRate(width, height, fps, bitsPerPixel);
    // A key frame at least every ten seconds of frames, e.g. 300 at 30 fps.
    settings.maxKeyFrameInterval = fps * 10;
    settings.lowLatencyRateControl = true;
    std::int32_t status = 0;
    session_ = factory(settings, status);
    if (session_) {
        lowLatencyRateControl_ = true;
    } else {
        // Second attempt without low-latency rate control; `lowLatencyRateControl_` stays false,
        // and the status is cleared so a second failure reports its own.
        settings.lowLatencyRateControl = false;
        status = 0;
        session_ = factory(settings, status);
    }
    if (!session_)
        throw EncoderError::sessionCreate(status != 0 ? status : -1);
}

H264Encoder::~H264Encoder()
{
    invalidate();
}

void H264Encoder::encode(const PixelBufferRef& buffer, const FrameInfo& info, Output output)
{
    if (buffer->width() != width_ || buffer->height() != height_)
        throw EncoderError::sizeChanged();
    bool forceKey = false;
    std::shared_ptr<CompressionSession> session;
    {
        std::lock_guard guard(lock_);
        // The request is consumed by this call, read together with the session so
        // `requestKeyframe` and `invalidate` see a consistent pair.
        forceKey = std::exchange(forceKey_, false);
        // A local copy keeps the session alive through `encodeFrame`, which runs outside the lock,
        // even if `invalidate` runs meanwhile.
        session = session_;
    }
    // Null once `invalidate` has run.
    if (!session)
        throw EncoderError::encode(-1);
    const int width = width_;
    const int height = height_;
    // Everything is captured by value because the handler may run on the session's thread after
    // `encode` has returned.
    auto handler = [info, width, height, output = std::move(output)](std::int32_t status,
                                                                     std::optional<CompressedSample> sample) {
        // Dropped pictures produce no output at all.
        if (status != 0 || !sample)
            return;
        output(packageSample(std::move(*sample), info, width, height));
    };
    const std::int32_t status = session->encodeFrame(*buffer, forceKey, std::move(handler));
    if (status != 0)
        throw EncoderError::encode(status);
}

void H264Encoder::requestKeyframe()
{
    std::lock_guard guard(lock_);
    forceKey_ = true;
}

void H264Encoder::invalidate()
{
    std::shared_ptr<CompressionSession> session;
    {
        std::lock_guard guard(lock_);
        session = std::move(session_);
        session_.reset();
    }
    if (session)
        session->completeFrames();
}

EncodedFrame packageSample(CompressedSample sample, const FrameInfo& info, int width, int height)
{
    VideoFrameHeader header = frameHeader(info, VideoCodec::h264, width, height);
    // A compressed frame has no row stride or pixel format, so both are zero.
    header.bytesPerRow = 0;
    header.pixelFormat = 0;

    H264Payload payload;
    payload.avcc = std::move(sample.avcc);
    if (sample.keyframe) {
        header.flags = VideoFrameHeader::Flags::keyframe();
        // Empty sets are dropped before the length and count limits are applied.
        std::vector<Bytes> fetched;
        for (auto& set : sample.parameterSets)
            if (!set.empty())
                fetched.push_back(std::move(set));
        // Only a list the reader accepts is sent; anything else would make the frame undecodable.
        auto kept = H264Payload::writableSets(fetched);
        // With fewer than two usable sets (say an SPS alone) the frame stays a key frame but
        // carries no sets and no parameter-set flag.
        if (kept.size() >= H264Payload::minSetsRead) {
            payload.parameterSets = std::move(kept);
            header.flags.insert(VideoFrameHeader::Flags::parameterSets());
        }
    }
    return {header, payload.encoded()};
}

std::shared_ptr<VideoEncoder> makeEncoder(VideoCodec codec, int width, int height, int fps)
{
    if (codec == VideoCodec::h264)
        return std::make_shared<H264Encoder>(width, height, fps, 0.12);
    // Every codec other than H.264 gets the raw encoder.
    return std::make_shared<RawEncoder>();
}

} // namespace amb
