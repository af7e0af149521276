#pragma once

#include "AmbCore/Support/Log.h"
#include "AmbStream/Codec/CompressionSession.h"
#include "AmbStream/Codec/VideoEncoder.h"

#include <atomic>
#include <mutex>

namespace amb {

// H.264 for one picture size, tuned for real-time screen video. The first frame, and the first after
// `requestKeyframe`, is a key frame carrying the parameter sets. Output runs on the session's thread.
class H264Encoder final : public VideoEncoder {
public:
    // Throws EncoderError::sessionCreate.
    H264Encoder(int width, int height, int fps, double bitsPerPixel,
                const CompressionSessionFactory& factory = makeX264Session);
    ~H264Encoder() override;

    static std::int64_t averageBitRate(int width, int height, int fps, double bitsPerPixel);

    VideoCodec codec() const override { return VideoCodec::h264; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool lowLatencyRateControl() const override { return lowLatencyRateControl_; }

    // Throws EncoderError::sizeChanged, EncoderError::encode.
    void encode(const PixelBufferRef& buffer, const FrameInfo& info, Output output) override;
    void requestKeyframe() override;
    void invalidate() override;

private:
    const int width_;
    const int height_;
    bool lowLatencyRateControl_ = false;
    Log log_;
    std::mutex lock_;
    std::shared_ptr<CompressionSession> session_;
    bool forceKey_ = true;
};

// The frame of one compressed sample; the parameter-set flag only with a set list the reader accepts.
EncodedFrame packageSample(CompressedSample sample, const FrameInfo& info, int width, int height);

} // namespace amb
