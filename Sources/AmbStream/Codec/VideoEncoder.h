#pragma once

#include "AmbCore/Support/Error.h"
#include "AmbCore/Wire/Bytes.h"
#include "AmbCore/Wire/VideoCodec.h"
#include "AmbCore/Wire/VideoFrameHeader.h"
#include "AmbCore/Wire/WireMessage.h"
#include "AmbStream/Codec/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace amb {

struct FrameInfo {
    std::uint32_t streamID = 0;
    std::uint64_t frameID = 0;
    std::uint64_t timestampNs = 0;
    std::uint16_t contentScale = 0;
    std::uint32_t inputEcho = 0;
    std::uint16_t nativeScale = 0;
    bool operator==(const FrameInfo&) const = default;
};

// The header fields every encoder fills the same way; flags, stride and format are left to the encoder.
VideoFrameHeader frameHeader(const FrameInfo& info, VideoCodec codec, int width, int height);

// One picture ready for the wire: the video header and the payload behind it.
struct EncodedFrame {
    VideoFrameHeader header;
    Bytes payload;
    // The `video` wire message of this frame.
    WireMessage message() const { return WireMessage::video{header, payload}; }
    bool operator==(const EncodedFrame&) const = default;
};

// Shown as the case name and its status, e.g. "encode(-1)", or "sizeChanged".
class EncoderError : public Error {
public:
    enum class Kind { sessionCreate, encode, sizeChanged };

    static EncoderError sessionCreate(std::int32_t status) { return {Kind::sessionCreate, status}; }
    // -1 once the encoder has been invalidated.
    static EncoderError encode(std::int32_t status) { return {Kind::encode, status}; }
    static EncoderError sizeChanged() { return {Kind::sizeChanged, 0}; }

    Kind kind() const { return kind_; }
    std::int32_t status() const { return status_; }
    std::string_view caseName() const;
    bool operator==(const EncoderError& other) const { return kind_ == other.kind_ && status_ == other.status_; }

private:
    EncoderError(Kind kind, std::int32_t status) : kind_(kind), status_(status) { setText(describe()); }
    std::string describe() const;
    Kind kind_;
    std::int32_t status_;
};

// Turns BGRA pictures of one stream into encoded frames. `encode` runs on the stream's capture queue;
// `requestKeyframe` and `invalidate` may come from any thread.
class VideoEncoder {
public:
    using Output = std::function<void(EncodedFrame)>;

    virtual ~VideoEncoder() = default;
    virtual VideoCodec codec() const = 0;
    // Calls `output` zero or one time for this picture, possibly later and on another thread.
    // Throws EncoderError or PixelBufferError; nothing is output then.
    virtual void encode(const PixelBufferRef& buffer, const FrameInfo& info, Output output) = 0;
    virtual void requestKeyframe() = 0;
    // Flushes pending output, then ends the encoder for good.
    virtual void invalidate() = 0;
    // True only for an H.264 encoder running with low-latency rate control.
    virtual bool lowLatencyRateControl() const { return false; }
};

using EncoderFactory =
    std::function<std::shared_ptr<VideoEncoder>(VideoCodec codec, int width, int height, int fps)>;

// An H.264 encoder at 0.12 bits per pixel, or a raw encoder. Throws EncoderError::sessionCreate.
std::shared_ptr<VideoEncoder> makeEncoder(VideoCodec codec, int width, int height, int fps);

} // namespace amb
