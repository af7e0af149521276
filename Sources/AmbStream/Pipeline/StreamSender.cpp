/*
 * Encodes one window's frames and sends them, either on the submitting thread or through the
 * shared encode workers. With workers, submit keeps only the latest frame and lets at most one job
 * per sender be queued; that job encodes and reposts itself while frames keep arriving. encode
 * recreates the encoder when the picture size changes, numbers the frame, and hands the output to
 * send through a weak pointer. stop drops the waiting frame and ends the encoder. The counters
 * share the same lock.
 */
#include "AmbStream/Pipeline/StreamSender.h"

#include "AmbCore/Support/MonoClock.h"

#include <cmath>
#include <exception>

namespace amb {
namespace {

std::string describe(const std::exception& error)
{
    // This program's own Error type gives its description; any other std::exception gives its
    // what() text.
    if (const auto* ours = dynamic_cast<const Error*>(&error))
        return ours->description();
    return error.what();
}

} // namespace

std::shared_ptr<StreamSender> StreamSender::create(std::uint32_t streamID, VideoCodec codec, int fps,
                                                   std::shared_ptr<WireConnection> connection, EncoderFactory factory,
                                                   std::shared_ptr<EncodeWorkers> workers)
{
    // The writer holds the connection for as long as the sender keeps the writer.
    FrameWriter writer = [connection = std::move(connection)](const EncodedFrame& frame) {
        connection->send(frame.message());
    };
    return create(streamID, codec, fps, std::move(writer), std::move(factory), std::move(workers));
}

std::shared_ptr<StreamSender> StreamSender::create(std::uint32_t streamID, VideoCodec codec, int fps, FrameWriter writer,
                                                   EncoderFactory factory, std::shared_ptr<EncodeWorkers> workers)
{
    return std::make_shared<StreamSender>(Key{}, streamID, codec, fps, std::move(writer), std::move(factory),
                                          std::move(workers));
}

StreamSender::StreamSender(Key, std::uint32_t streamID, VideoCodec codec, int fps, FrameWriter writer,
                           EncoderFactory factory, std::shared_ptr<EncodeWorkers> workers)
    : streamID_(streamID), codec_(codec), fps_(fps), writer_(std::move(writer)), factory_(std::move(factory)),
      workers_(std::move(workers)), log_("com.ambrel.stream", "sender")
{
}

std::uint16_t StreamSender::wireScale(double scale)
{
    if (!std::isfinite(scale))
        return 0;
    // The scale goes out in hundredths: 2.0 becomes 200 and 1.25 becomes 125. Zero, negative and
    // non-finite scales send 0, and anything from 655.35 up sends 65535.
    const double scaled = std::round(scale * 100);
    if (scaled <= 0)
        return 0;
    if (scaled >= 65535)
        return 65535;
    return static_cast<std::uint16_t>(scaled);
}

void StreamSender::submit(const PixelBufferRef& buffer, double contentScale, double nativeScale, std::uint32_t inputEcho,
                          std::uint64_t timestampNs)
{
    Frame frame{buffer, contentScale, nativeScale, inputEcho, timestampNs};
    // With no pool, the frame is encoded synchronously on the caller's thread.
    if (!workers_) {
        encode(frame);
        return;
    }
    {
        std::lock_guard guard(lock_);
        if (stopped_)
            return;
        // A frame that was never encoded is overwritten by the newer one and counted as replaced.
        if (waiting_)
            ++framesReplaced_;
        waiting_ = std::move(frame);
        // A job that is already queued or running will pick up the new frame, so no second job is
        // posted.
        if (jobQueued_)
            return;
        jobQueued_ = true;
    }
    // The job holds a strong reference, so the sender lives until its job ends.
    workers_->post([self = shared_from_this()] { self->encodeWaiting(); });
}

void StreamSender::encodeWaiting()
{
    std::optional<Frame> frame;
    {
        std::lock_guard guard(lock_);
        // The frame is taken out before encoding, so submit can park the next one meanwhile.
        frame = std::exchange(waiting_, std::nullopt);
        if (!frame || stopped_) {
            jobQueued_ = false;
            return;
        }
    }
    encode(*frame);
    {
        std::lock_guard guard(lock_);
        // This check uses the same lock that submit uses for jobQueued_. A frame submitted during
        // the encode is either seen here and reposted, or arrives after jobQueued_ is cleared and
        // posts its own job.
        if (!waiting_ || stopped_) {
            jobQueued_ = false;
            return;
        }
    }
    // Behind the other streams' jobs, so that every stream gets its turn.
    workers_->post([self = shared_from_this()] { self->encodeWaiting(); });
}

void StreamSender::encode(const Frame& frame)
{
    const PixelBufferRef& buffer = frame.buffer;
    const double contentScale = frame.contentScale;
    const double nativeScale = frame.nativeScale;
    const std::uint32_t inputEcho = frame.inputEcho;
    const std::uint64_t timestampNs = frame.timestampNs;
    const int width = buffer->width();
    const int height = buffer->height();
    std::shared_ptr<VideoEncoder> old;
    std::shared_ptr<VideoEncoder> encoder;
    std::uint64_t frameID = 0;
    {
        std::lock_guard guard(lock_);
        if (stopped_)
            return;
        // A size change replaces the encoder: a window going from 800 × 600 to 1024 × 768 gets a
        // new one, and the old one is invalidated after the lock is released.
        if (!encoder_ || size_ != std::pair{width, height}) {
            old = std::move(encoder_);
            encoder_.reset();
            try {
                encoder_ = factory_(codec_, width, height, fps_);
            } catch (const std::exception&) {
                // Counted below; the next frame tries again.
            }
            // A factory that throws or returns null counts one error. encoder_ stays null, so each
            // following frame retries and counts again if it fails.
            if (!encoder_)
                ++sendErrors_;
            size_ = {width, height};
        }
        // Frame IDs start at 1 and rise by one for each frame that reaches this point.
        frameID = ++frameID_;
        encoder = encoder_;
    }
    if (old)
        old->invalidate();
    if (!encoder)
        return;

    const FrameInfo info{.streamID = streamID_,
                         .frameID = frameID,
                         .timestampNs = timestampNs,
                         .contentScale = wireScale(contentScale),
                         .inputEcho = inputEcho,
                         .nativeScale = wireScale(nativeScale)};
    // The output callback holds only a weak pointer, so the encoder does not keep the sender
    // alive. Output that arrives after the sender is gone is dropped.
    std::weak_ptr<StreamSender> weak = weak_from_this();
    try {
        encoder->encode(buffer, info, [weak](EncodedFrame frame) {
            if (const auto sender = weak.lock())
                sender->send(frame);
        });
    } catch (const std::exception& error) {
        {
            std::lock_guard guard(lock_);
            // A worker's frame can meet the encoder that stop() has just ended: that is no failure.
            if (stopped_)
                return;
            ++sendErrors_;
        }
        log_.error("encode failed: {}", describe(error));
    }
}

void StreamSender::send(const EncodedFrame& frame)
{
    try {
        // A writer that throws counts an error, and the frame is not counted as sent.
        writer_(frame);
    } catch (const std::exception&) {
        std::lock_guard guard(lock_);
        ++sendErrors_;
        return;
    }
    const std::uint64_t now = MonoClock::nowNs();
    std::lock_guard guard(lock_);
    ++framesSent_;
    // Time from the frame's guest timestamp to the end of the write, summed for
    // meanEncodeAndSendMs.
    encodeDelayNsTotal_ += now - frame.header.guestTimestampNs;
}

void StreamSender::requestKeyframe()
{
    std::shared_ptr<VideoEncoder> encoder;
    {
        std::lock_guard guard(lock_);
        // The encoder is copied under the lock and called outside it, so the call does not hold up
        // submit or encode.
        encoder = encoder_;
    }
    if (encoder)
        encoder->requestKeyframe();
}

void StreamSender::stop()
{
    std::shared_ptr<VideoEncoder> encoder;
    {
        std::lock_guard guard(lock_);
        // From here on, submits, queued jobs and encodes return early.
        stopped_ = true;
        waiting_.reset();
        encoder = std::move(encoder_);
        encoder_.reset();
    }
    if (encoder)
        encoder->invalidate();
}

std::uint64_t StreamSender::framesSent() const
{
    std::lock_guard guard(lock_);
    return framesSent_;
}

std::uint64_t StreamSender::sendErrors() const
{
    std::lock_guard guard(lock_);
    return sendErrors_;
}

std::uint64_t StreamSender::framesReplaced() const
{
    std::lock_guard guard(lock_);
    return framesReplaced_;
}

double StreamSender::meanEncodeAndSendMs() const
{
    std::lock_guard guard(lock_);
    if (framesSent_ == 0)
        return 0;
    // Example: 3 frames totalling 45000000 ns give 15 ms.
    return static_cast<double>(encodeDelayNsTotal_) / static_cast<double>(framesSent_) / 1'000'000.0;
}

bool StreamSender::lowLatencyRateControl() const
{
    std::shared_ptr<VideoEncoder> encoder;
    {
        std::lock_guard guard(lock_);
        encoder = encoder_;
    }
    // False when there is no encoder yet or after stop.
    return encoder && encoder->lowLatencyRateControl();
}

} // namespace amb
