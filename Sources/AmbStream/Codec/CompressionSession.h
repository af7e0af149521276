#pragma once

#include "AmbCore/Wire/Bytes.h"
#include "AmbStream/Codec/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace amb {

// One compressed picture as the H.264 library hands it out.
struct CompressedSample {
    Bytes avcc;                         // length-prefixed NAL units
    bool keyframe = true;
    std::vector<Bytes> parameterSets;   // on key frames: the stream's sets, in order
};

struct CompressionSettings {
    int width = 0;
    int height = 0;
    int fps = 0;
    std::int64_t averageBitRate = 0;
    int maxKeyFrameInterval = 0;
    bool lowLatencyRateControl = false;
};

// The H.264 library behind `H264Encoder`. Thread-safe; handlers run outside its own lock, on the thread that
// finished the picture (for libx264 with zero latency: inside `encodeFrame`).
class CompressionSession {
public:
    // A non-zero status or no sample means the picture is dropped.
    using Handler = std::function<void(std::int32_t status, std::optional<CompressedSample> sample)>;

    virtual ~CompressionSession() = default;
    // 0 when the picture was taken; the library's negative status otherwise (the handler is then not called).
    virtual std::int32_t encodeFrame(const PixelBuffer& buffer, bool forceKeyframe, Handler handler) = 0;
    // Finishes every pending picture (their handlers run first); later pictures are refused.
    virtual void completeFrames() = 0;
};

// Makes a session or returns none with the library's status in `status`.
using CompressionSessionFactory =
    std::function<std::shared_ptr<CompressionSession>(const CompressionSettings& settings, std::int32_t& status)>;

// libavcodec with libx264 (preset ultrafast, tune zerolatency, no B-frames, Main profile).
std::shared_ptr<CompressionSession> makeX264Session(const CompressionSettings& settings, std::int32_t& status);

} // namespace amb
