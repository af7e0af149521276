#pragma once

#include "AmbCore/Support/Log.h"
#include "AmbStream/Codec/VideoEncoder.h"
#include "AmbStream/Transport/WireConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace amb {

// The agent end of one video stream: keeps an encoder that fits the picture size, numbers the frames from 1
// and writes every encoded frame. `submit` runs on the stream's capture queue, frames are written on the
// encoder's output thread, `requestKeyframe` and `stop` come from control handling. Never throws: lost
// frames show in `sendErrors`. Own it by `std::shared_ptr` (see `create`); output holds it weakly.
class StreamSender : public std::enable_shared_from_this<StreamSender> {
public:
    // Writes one frame; throws on failure. Writers of one connection are serialised by the connection.
    using FrameWriter = std::function<void(const EncodedFrame& frame)>;

    // Frames go out as video messages on `connection`, which the sender keeps.
    static std::shared_ptr<StreamSender> create(std::uint32_t streamID, VideoCodec codec, int fps,
                                                std::shared_ptr<WireConnection> connection,
                                                EncoderFactory factory = makeEncoder);
    static std::shared_ptr<StreamSender> create(std::uint32_t streamID, VideoCodec codec, int fps, FrameWriter writer,
                                                EncoderFactory factory = makeEncoder);

    void submit(const PixelBufferRef& buffer, double contentScale, double nativeScale, std::uint32_t inputEcho,
                std::uint64_t timestampNs);
    void requestKeyframe();
    // Ends the stream: later submits do nothing; frames still in the encoder are flushed and sent.
    void stop();

    std::uint64_t framesSent() const;
    std::uint64_t sendErrors() const;
    // Mean time from capture to written frame, in milliseconds; 0 before the first frame.
    double meanEncodeAndSendMs() const;
    bool lowLatencyRateControl() const;

    // A scale as pixels per point × 100, rounded half away from zero, clamped to 0…65535; 0 when not finite.
    static std::uint16_t wireScale(double scale);

    std::uint32_t streamID() const { return streamID_; }
    VideoCodec codec() const { return codec_; }

private:
    struct Key {};

public:
    StreamSender(Key, std::uint32_t streamID, VideoCodec codec, int fps, FrameWriter writer, EncoderFactory factory);

private:
    void send(const EncodedFrame& frame);

    const std::uint32_t streamID_;
    const VideoCodec codec_;
    const int fps_;
    const FrameWriter writer_;
    const EncoderFactory factory_;
    const Log log_;

    mutable std::mutex lock_;
    std::shared_ptr<VideoEncoder> encoder_;
    std::pair<int, int> size_{0, 0};
    std::uint64_t frameID_ = 0;
    std::uint64_t framesSent_ = 0;
    std::uint64_t sendErrors_ = 0;
    std::uint64_t encodeDelayNsTotal_ = 0;
    bool stopped_ = false;
};

} // namespace amb
