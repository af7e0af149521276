#pragma once

#include "AmbCore/Support/Log.h"
#include "AmbStream/Codec/VideoEncoder.h"
#include "AmbStream/Pipeline/EncodeWorkers.h"
#include "AmbStream/Transport/WireConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace amb {

// The agent end of one video stream: keeps an encoder that fits the picture size, numbers the frames from 1
// and writes every encoded frame. `submit` runs on the stream's capture queue, frames are written on the
// encoder's output thread, `requestKeyframe` and `stop` come from control handling. Never throws: lost
// frames show in `sendErrors`. Own it by `std::shared_ptr` (see `create`); output holds it weakly.
// With encode workers, `submit` only hands the frame over and the encoding runs on a worker: one frame of the
// stream at a time, in order; a frame that arrives while the previous one is still being encoded waits, and a
// newer one takes its place (the frame it replaces is never encoded), so a slow encoder drops frames rather
// than falling behind. Without workers, `submit` encodes on the caller's thread.
class StreamSender : public std::enable_shared_from_this<StreamSender> {
public:
    // Writes one frame; throws on failure. Writers of one connection are serialised by the connection.
    using FrameWriter = std::function<void(const EncodedFrame& frame)>;

    // Frames go out as video messages on `connection`, which the sender keeps.
    static std::shared_ptr<StreamSender> create(std::uint32_t streamID, VideoCodec codec, int fps,
                                                std::shared_ptr<WireConnection> connection,
                                                EncoderFactory factory = makeEncoder,
                                                std::shared_ptr<EncodeWorkers> workers = nullptr);
    static std::shared_ptr<StreamSender> create(std::uint32_t streamID, VideoCodec codec, int fps, FrameWriter writer,
                                                EncoderFactory factory = makeEncoder,
                                                std::shared_ptr<EncodeWorkers> workers = nullptr);

    void submit(const PixelBufferRef& buffer, double contentScale, double nativeScale, std::uint32_t inputEcho,
                std::uint64_t timestampNs);
    void requestKeyframe();
    // Ends the stream: later submits do nothing, a waiting frame is dropped; frames still in the encoder are
    // flushed and sent. It does not wait for a worker's encode in progress.
    void stop();

    std::uint64_t framesSent() const;
    std::uint64_t sendErrors() const;
    // Frames that a newer one replaced before a worker took them.
    std::uint64_t framesReplaced() const;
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
    StreamSender(Key, std::uint32_t streamID, VideoCodec codec, int fps, FrameWriter writer, EncoderFactory factory,
                 std::shared_ptr<EncodeWorkers> workers);

private:
    struct Frame {
        PixelBufferRef buffer;
        double contentScale = 0;
        double nativeScale = 0;
        std::uint32_t inputEcho = 0;
        std::uint64_t timestampNs = 0;
    };

    void encode(const Frame& frame);
    // A worker's job: encodes the waiting frame, then queues itself again while frames keep coming.
    void encodeWaiting();
    void send(const EncodedFrame& frame);

    const std::uint32_t streamID_;
    const VideoCodec codec_;
    const int fps_;
    const FrameWriter writer_;
    const EncoderFactory factory_;
    const std::shared_ptr<EncodeWorkers> workers_;
    const Log log_;

    mutable std::mutex lock_;
    std::shared_ptr<VideoEncoder> encoder_;
    std::pair<int, int> size_{0, 0};
    std::uint64_t frameID_ = 0;
    std::uint64_t framesSent_ = 0;
    std::uint64_t sendErrors_ = 0;
    std::uint64_t encodeDelayNsTotal_ = 0;
    bool stopped_ = false;
    // With workers: the frame waiting for one, and whether a job of this sender is queued or running.
    std::optional<Frame> waiting_;
    bool jobQueued_ = false;
    std::uint64_t framesReplaced_ = 0;
};

} // namespace amb
