/*
 * Runs libx264 through libavcodec as a CompressionSession. makeX264Session opens a codec context
 * at sizes rounded up to even. X264Session::open then allocates the reusable frame and packet,
 * plus a padding buffer when the size is odd, and reads the parameter sets from the global header.
 * Each encodeFrame pads the picture, converts it to YUV 4:2:0 and sends it under a new pts with
 * its handler queued; drained packets are matched back to handlers by pts. Libav state is touched
 * only under one mutex, and handlers run only after it is released.
 */
#include "AmbCore/Support/Log.h"
#include "AmbStream/Codec/AvHolders.h"
#include "AmbStream/Codec/CompressionSession.h"
#include "AmbStream/Codec/NalUnits.h"
#include "AmbStream/Codec/PixelBuffers.h"
#include "AmbStream/Codec/YuvConversion.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace amb {
namespace {

// Copies `source` into the top-left of `target`, repeating the last column and row into the rest:
// 4:2:0 needs even sizes, and repeated edges keep the padding cheap to encode.
void padInto(const PixelBuffer& source, PixelBuffer& target)
{
    // Extra rows and columns repeat the source's last ones: 1919 × 1079 into 1920 × 1080 copies
    // row 1078 again as row 1079 and pixel 1918 into column 1919.
    const std::size_t rowBytes = static_cast<std::size_t>(source.width()) * 4;
    for (int y = 0; y < target.height(); ++y) {
        const std::uint8_t* from = source.row(std::min(y, source.height() - 1));
        std::uint8_t* to = target.row(y);
        std::memcpy(to, from, rowBytes);
        for (int x = source.width(); x < target.width(); ++x)
            std::memcpy(to + 4 * x, from + rowBytes - 4, 4);
    }
}

// A slice per thread: a few cut a large picture's encode time, more only add hand-overs (the library's own
// choice, 1.5 per core, costs more CPU for no shorter wait); small pictures get fewer, at least 8 macroblock
// rows each.
int sliceThreads(int height)
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    // One thread per 128 lines, capped at half the cores and at 4: 1080 lines on 8 cores gives
    // min(8, 4) = 4, and 200 lines gives 1. The outer max covers hardware_concurrency() reporting
    // 0.
    return std::clamp(height / (16 * 8), 1, std::clamp(cores / 2, 1, 4));
}

class X264Session final : public CompressionSession {
public:
    X264Session(const av::Library& ffmpeg, av::CodecContext context, int width, int height)
        : ffmpeg_(ffmpeg), context_(std::move(context)), width_(width), height_(height)
    {
    }

    // Second step of construction, run after avcodec_open2; returns 0 or a negative libav status.
    std::int32_t open(const Log& log)
    {
        frame_.reset(ffmpeg_.av_frame_alloc());
        packet_.reset(ffmpeg_.av_packet_alloc());
        if (!frame_ || !packet_)
            return AVERROR(ENOMEM);
        frame_->format = context_->pix_fmt;
        frame_->width = context_->width;
        frame_->height = context_->height;
        if (const int status = ffmpeg_.av_frame_get_buffer(frame_.get(), 0); status < 0)
            return status;
        // Only odd picture sizes differ from the context's even size, and only they need a padded
        // copy before conversion.
        if (context_->width != width_ || context_->height != height_)
            padded_ = std::make_unique<PixelBuffer>(context_->width, context_->height, PixelBuffers::bgra);
        // Present because the context was opened with a global header; these sets are attached to
        // key-frame samples.
        sets_ = NalUnits::parameterSets({context_->extradata, static_cast<std::size_t>(context_->extradata_size)});
        if (sets_.empty())
            log.notice("no parameter sets in the encoder's header");
        return 0;
    }

    std::int32_t encodeFrame(const PixelBuffer& buffer, bool forceKeyframe, Handler handler) override
    {
        Finished finished;
        {
            std::lock_guard guard(lock_);
            // After completeFrames every call fails with end of file.
            if (drained_)
                return AVERROR_EOF;
            // Checked against the size given at creation, not the padded size.
            if (buffer.pixelFormat() != PixelBuffers::bgra || buffer.width() != width_ || buffer.height() != height_)
                return AVERROR(EINVAL);
            if (const int status = ffmpeg_.av_frame_make_writable(frame_.get()); status < 0)
                return status;
            const PixelBuffer* source = &buffer;
            if (padded_) {
                padInto(buffer, *padded_);
                source = padded_.get();
            }
            convertBgraToYuv420(*source, {frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->linesize[1],
                                          frame_->data[2], frame_->linesize[2]});
            // Pts counts frames and is the key drain() uses to find each packet's handler.
            frame_->pts = nextPts_++;
            frame_->pict_type = forceKeyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            // Queued before sending so that a packet produced during this call finds its handler;
            // taken back if the send fails.
            pending_.emplace_back(frame_->pts, std::move(handler));
            if (const int status = ffmpeg_.avcodec_send_frame(context_.get(), frame_.get()); status < 0) {
                pending_.pop_back();
                return status;
            }
            drain(finished);
        }
        // Handlers run after the lock is released, so one that calls back into the session cannot
        // deadlock on the non-recursive mutex.
        deliver(finished);
        return 0;
    }

    void completeFrames() override
    {
        Finished finished;
        {
            std::lock_guard guard(lock_);
            if (drained_)
                return;
            // Set first, so that later encodeFrame calls fail and a second call here returns at
            // once.
            drained_ = true;
            // A null frame flushes the encoder; its last packets are collected only if the flush
            // is accepted.
            if (ffmpeg_.avcodec_send_frame(context_.get(), nullptr) == 0)
                drain(finished);
            // Handlers whose frames produced no packet are still called, once each, with no
            // sample.
            for (auto& [pts, handler] : pending_)
                finished.emplace_back(std::move(handler), std::nullopt);
            pending_.clear();
        }
        deliver(finished);
    }

private:
    using Finished = std::vector<std::pair<Handler, std::optional<CompressedSample>>>;

    void drain(Finished& finished)
    {
        while (ffmpeg_.avcodec_receive_packet(context_.get(), packet_.get()) == 0) {
            const auto match = std::find_if(pending_.begin(), pending_.end(),
                                            [this](const auto& entry) { return entry.first == packet_->pts; });
            // A packet whose pts has no queued handler is dropped.
            if (match != pending_.end()) {
                const auto units = NalUnits::split({packet_->data, static_cast<std::size_t>(packet_->size)});
                std::optional<CompressedSample> sample;
                // A packet without NAL units gives no sample, which deliver() reports as status
                // -1.
                if (!units.empty()) {
                    sample.emplace();
                    sample->avcc = NalUnits::toAVCC(units);
                    sample->keyframe = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
                    if (sample->keyframe)
                        sample->parameterSets = sets_;
                }
                finished.emplace_back(std::move(match->second), std::move(sample));
                pending_.erase(match);
            }
            // Released on every pass so the same packet can be received into again.
            ffmpeg_.av_packet_unref(packet_.get());
        }
    }

    static void deliver(Finished& finished)
    {
        for (auto& [handler, sample] : finished)
            handler(sample ? 0 : -1, std::move(sample));
    }

    const av::Library& ffmpeg_;
    std::mutex lock_;
    av::CodecContext context_;
    const int width_;
    const int height_;
    av::Frame frame_;
    av::Packet packet_;
    std::unique_ptr<PixelBuffer> padded_;
    std::vector<Bytes> sets_;
    std::int64_t nextPts_ = 0;
    // (pts, handler) in send order; an entry leaves when its packet arrives, at flush, or when its
    // send fails.
    std::deque<std::pair<std::int64_t, Handler>> pending_;
    bool drained_ = false;
};

} // namespace

// Returns the session with status 0, or null with a negative libav status.
std::shared_ptr<CompressionSession> makeX264Session(const CompressionSettings& settings, std::int32_t& status)
{
    static const Log log("com.ambrel.stream", "h264");
    const av::Library* library = av::Library::get();
    const AVCodec* codec = library ? library->avcodec_find_encoder_by_name("libx264") : nullptr;
    if (codec == nullptr) {
        status = AVERROR_ENCODER_NOT_FOUND;
        return nullptr;
    }
    // The upper bound keeps the rounding to even below from overflowing int.
    if (settings.width < 1 || settings.height < 1 || settings.fps < 1 || settings.width > INT32_MAX - 1 ||
        settings.height > INT32_MAX - 1) {
        status = AVERROR(EINVAL);
        return nullptr;
    }
    const av::Library& ffmpeg = *library;
    av::CodecContext context(ffmpeg.avcodec_alloc_context3(codec));
    if (!context) {
        status = AVERROR(ENOMEM);
        return nullptr;
    }
    // Rounded up to even for 4:2:0, e.g. 1919 × 1079 becomes 1920 × 1080; the session keeps the
    // unrounded size and pads.
    context->width = settings.width + (settings.width & 1);
    context->height = settings.height + (settings.height & 1);
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = {1, settings.fps};
    context->framerate = {settings.fps, 1};
    context->gop_size = settings.maxKeyFrameInterval;
    // No B-frames, so packets come out in input order with no reordering delay.
    context->max_b_frames = 0;
    context->bit_rate = settings.averageBitRate;
    // Puts the parameter sets into extradata, where open() reads them.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Sliced threads add no frame of delay; frame threads would.
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = sliceThreads(context->height);
    if (settings.lowLatencyRateControl) {
        context->rc_max_rate = settings.averageBitRate;
        // A rate-control buffer of a quarter second at the maximum rate: 8,000,000 bit/s gives
        // 2,000,000 bits, clamped to int.
        context->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(settings.averageBitRate / 4, INT32_MAX));
    }
    const std::pair<const char*, const char*> properties[] = {
        {"preset", "ultrafast"}, {"tune", "zerolatency"}, {"profile", "main"}, {"forced-idr", "1"},
    };
    // A refused option is only logged; the session is still opened.
    for (const auto& [key, value] : properties)
        if (const int refused = ffmpeg.av_opt_set(context->priv_data, key, value, 0); refused < 0)
            log.notice("property {} not accepted: {}", key, refused);

    // The unrounded size, so the session can tell when padding is needed.
    const int width = settings.width;
    const int height = settings.height;
    if (const int opened = ffmpeg.avcodec_open2(context.get(), codec, nullptr); opened < 0) {
        status = opened;
        return nullptr;
    }
    auto session = std::make_shared<X264Session>(ffmpeg, std::move(context), width, height);
    // On failure the new session, and the context it now owns, are released here and only the
    // status is returned.
    if (const int ready = session->open(log); ready < 0) {
        status = ready;
        return nullptr;
    }
    status = 0;
    return session;
}

} // namespace amb
