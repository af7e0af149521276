// Streams the synthetic test pattern at 60 fps through sender → unix socket → receiver and measures encode,
// decode and capture-to-decoded times; in the same run, on the same frames and at the same pace, the floor:
// bare libx264 encode and libavcodec decode (same settings and colour conversions) of each frame on one thread.
// It also prints what averaging the chroma costs: the encoder's BGRA → YUV conversion against libswscale's
// that picks each chroma sample from a single pixel, on the same pictures, as a share of the pipeline time
// (goal ≤ 0.1; below 0 when averaging is the faster).
//   stream-bench [seconds per size, default 10]
#include "AmbCore/Support/MonoClock.h"
#include "AmbCore/Measure/Stats.h"
#include "AmbStream/Capture/SyntheticTestPattern.h"
#include "AmbStream/Capture/TestPatternProbe.h"
#include "AmbStream/Codec/H264Encoder.h"
#include "AmbStream/Codec/PixelBuffers.h"
#include "AmbStream/Codec/YuvConversion.h"
#include "AmbStream/Pipeline/StreamReceiver.h"
#include "AmbStream/Pipeline/StreamSender.h"
#include "AmbStream/Transport/Sockets.h"
#include "AmbStream/Transport/WireConnection.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace amb {
namespace {

// Both the pipeline and the floor are paced at 60 frames per second, one frame every 16,666,666
// ns.
constexpr int fps = 60;

// Bare libavcodec: the codec work of one frame and nothing else.
class Floor {
public:
    // Sets up a bare libx264 context with the same settings as the stream encoder, plus a
    // one-thread decoder and the colour converters, and reuses all of them for every frame.
    Floor(int width, int height)
    {
        const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
        enc_ = avcodec_alloc_context3(encoder);
        enc_->width = width;
        enc_->height = height;
        enc_->pix_fmt = AV_PIX_FMT_YUV420P;
        enc_->time_base = {1, fps};
        enc_->framerate = {fps, 1};
        // A keyframe at most every 600 frames (10 s at 60 fps) and no B-frames, so each frame can
        // be output without waiting for later ones.
        enc_->gop_size = fps * 10;
        enc_->max_b_frames = 0;
        enc_->bit_rate = H264Encoder::averageBitRate(width, height, fps, 0.12);
        enc_->rc_max_rate = enc_->bit_rate;
        // The rate is capped at the average bit rate, with a buffer that holds a quarter second of
        // it.
        enc_->rc_buffer_size = static_cast<int>(enc_->bit_rate / 4);
        // The global header makes the encoder put its parameter sets in extradata when it opens;
        // the decoder below is given that extradata.
        enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        enc_->thread_type = FF_THREAD_SLICE;
        av_opt_set(enc_->priv_data, "preset", "ultrafast", 0);
        av_opt_set(enc_->priv_data, "tune", "zerolatency", 0);
        av_opt_set(enc_->priv_data, "profile", "main", 0);
        if (avcodec_open2(enc_, encoder, nullptr) < 0)
            throw std::runtime_error("floor encoder");
        const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
        dec_ = avcodec_alloc_context3(decoder);
        // libavcodec wants extradata followed by zeroed padding, hence av_mallocz with
        // AV_INPUT_BUFFER_PADDING_SIZE extra bytes.
        dec_->extradata = static_cast<std::uint8_t*>(av_mallocz(enc_->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy_n(enc_->extradata, enc_->extradata_size, dec_->extradata);
        dec_->extradata_size = enc_->extradata_size;
        dec_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        dec_->thread_count = 1;
        if (avcodec_open2(dec_, decoder, nullptr) < 0)
            throw std::runtime_error("floor decoder");
        yuv_ = av_frame_alloc();
        yuv_->format = AV_PIX_FMT_YUV420P;
        yuv_->width = width;
        yuv_->height = height;
        // yuv_ owns its planes: the converters write into them and the encoder reads from them.
        av_frame_get_buffer(yuv_, 0);
        decoded_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        // Both swscale contexts use point sampling. toYuvPoint_ is the reference that the
        // encoder's own conversion is compared with, and toBgra_ turns decoded frames back into
        // BGRA.
        toYuvPoint_ = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_POINT,
                                     nullptr, nullptr, nullptr);
        toBgra_ = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                 nullptr, nullptr);
        out_ = std::make_unique<PixelBuffer>(width, height, PixelBuffers::bgra);
    }
    ~Floor()
    {
        sws_freeContext(toYuvPoint_);
        sws_freeContext(toBgra_);
        av_packet_free(&packet_);
        av_frame_free(&decoded_);
        av_frame_free(&yuv_);
        avcodec_free_context(&dec_);
        avcodec_free_context(&enc_);
    }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    // Milliseconds of the encoder's BGRA → YUV conversion and of the point-sampling one, on the same picture.
    std::pair<double, double> conversions(const PixelBuffer& picture)
    {
        // The encoder may still hold a reference to yuv_'s planes from run(); make_writable gives
        // the frame buffers of its own before they are overwritten.
        av_frame_make_writable(yuv_);
        const std::uint8_t* src[1] = {picture.baseAddress()};
        const int srcStride[1] = {static_cast<int>(picture.bytesPerRow())};
        const std::uint64_t start = MonoClock::nowNs();
        // Both conversions write into the same yuv_ planes, one after the other, so the second
        // overwrites the output of the first.
        toYuv(picture);
        const std::uint64_t averaged = MonoClock::nowNs();
        sws_scale(toYuvPoint_, src, srcStride, 0, picture.height(), yuv_->data, yuv_->linesize);
        const std::uint64_t picked = MonoClock::nowNs();
        return {static_cast<double>(averaged - start) / 1e6, static_cast<double>(picked - averaged) / 1e6};
    }

    // Milliseconds for BGRA → YUV, encode, decode, YUV → BGRA of one picture.
    double run(const PixelBuffer& picture)
    {
        const std::uint64_t start = MonoClock::nowNs();
        av_frame_make_writable(yuv_);
        toYuv(picture);
        yuv_->pts = pts_++;
        avcodec_send_frame(enc_, yuv_);
        // Drains every packet the encoder has ready, decodes each one and converts every resulting
        // frame to BGRA in out_, all inside the timed span.
        while (avcodec_receive_packet(enc_, packet_) == 0) {
            avcodec_send_packet(dec_, packet_);
            av_packet_unref(packet_);
            while (avcodec_receive_frame(dec_, decoded_) == 0) {
                std::uint8_t* dst[1] = {out_->baseAddress()};
                const int dstStride[1] = {static_cast<int>(out_->bytesPerRow())};
                sws_scale(toBgra_, decoded_->data, decoded_->linesize, 0, decoded_->height, dst, dstStride);
                av_frame_unref(decoded_);
            }
        }
        return static_cast<double>(MonoClock::nowNs() - start) / 1e6;
    }

private:
    // Runs the project's BGRA → YUV 4:2:0 conversion into the three planes of yuv_.
    void toYuv(const PixelBuffer& picture)
    {
        convertBgraToYuv420(picture, {yuv_->data[0], yuv_->linesize[0], yuv_->data[1], yuv_->linesize[1], yuv_->data[2],
                                      yuv_->linesize[2]});
    }

    AVCodecContext* enc_ = nullptr;
    AVCodecContext* dec_ = nullptr;
    AVFrame* yuv_ = nullptr;
    AVFrame* decoded_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* toYuvPoint_ = nullptr;
    SwsContext* toBgra_ = nullptr;
    std::unique_ptr<PixelBuffer> out_;
    std::int64_t pts_ = 0;
};

// Times the encoder's own work: from the call to its output (the write that follows is not encoding).
class TimedEncoder final : public VideoEncoder {
public:
    // samples and lock belong to the caller and must outlive the encoder.
    TimedEncoder(std::shared_ptr<VideoEncoder> inner, std::vector<double>& samples, std::mutex& lock)
        : inner_(std::move(inner)), samples_(samples), lock_(lock) {}
    VideoCodec codec() const override { return inner_->codec(); }
    bool lowLatencyRateControl() const override { return inner_->lowLatencyRateControl(); }
    void requestKeyframe() override { inner_->requestKeyframe(); }
    void invalidate() override { inner_->invalidate(); }
    void encode(const PixelBufferRef& buffer, const FrameInfo& info, Output output) override
    {
        const std::uint64_t start = MonoClock::nowNs();
        // The time is taken when the output callback runs, so it covers the encoding even if the
        // inner encoder delivers later or on another thread. The lock guards the shared vector,
        // and output is called after the lock is released.
        inner_->encode(buffer, info, [this, start, output = std::move(output)](EncodedFrame frame) {
            {
                std::lock_guard guard(lock_);
                samples_.push_back(static_cast<double>(MonoClock::nowNs() - start) / 1e6);
            }
            output(std::move(frame));
        });
    }

private:
    std::shared_ptr<VideoEncoder> inner_;
    std::vector<double>& samples_;
    std::mutex& lock_;
};

// Times each decode call around the inner session; unlike TimedEncoder, it takes no lock.
class TimedSession final : public DecompressionSession {
public:
    TimedSession(std::unique_ptr<DecompressionSession> inner, std::vector<double>& samples)
        : inner_(std::move(inner)), samples_(samples) {}
    PixelBufferRef decode(std::span<const std::uint8_t> avcc, std::uint64_t timestampNs, int width, int height,
                          PixelBufferPool& pool) override
    {
        const std::uint64_t start = MonoClock::nowNs();
        auto image = inner_->decode(avcc, timestampNs, width, height, pool);
        samples_.push_back(static_cast<double>(MonoClock::nowNs() - start) / 1e6);
        return image;
    }

private:
    std::unique_ptr<DecompressionSession> inner_;
    std::vector<double>& samples_;
};

struct Result {
    // All times are in ms: encode and decode per call, pipeline from submit to decoded, floor per
    // run(), and convert and convertPoint per conversion.
    std::vector<double> encode, decode, pipeline, floor, convert, convertPoint;
    double bytesPerFrame = 0;
    // late counts schedule resets; misread counts decoded frames whose pattern counter did not
    // match their frame ID.
    std::uint64_t submitted = 0, decoded = 0, misread = 0, late = 0;
};

Result runSize(double scale, double seconds)
{
    Result result;
    std::mutex lock;
    SyntheticTestPattern pattern(scale);
    const int frames = static_cast<int>(seconds * fps);

    // The agent end sends the stream and the host end receives it, over one socket pair inside
    // this process.
    auto [agentEnd, hostEnd] = socketPair();
    const auto agent = WireConnection::make(std::move(agentEnd), "bench.agent");
    const auto host = WireConnection::make(std::move(hostEnd), "bench.host");
    std::atomic<std::uint64_t> bytes = 0;
    // Every encoder the sender creates is wrapped, so its encode times land in result.encode.
    auto factory = [&](VideoCodec codec, int w, int h, int rate) -> std::shared_ptr<VideoEncoder> {
        return std::make_shared<TimedEncoder>(makeEncoder(codec, w, h, rate), result.encode, lock);
    };
    const auto sender = StreamSender::create(1, VideoCodec::h264, fps, agent, factory);
    StreamReceiver receiver(false, [&](const std::vector<Bytes>& sets) -> std::unique_ptr<DecompressionSession> {
        return std::make_unique<TimedSession>(makeAvDecompressionSession(sets), result.decode);
    });

    std::promise<void> readerDone;
    host->start(
        [&](const WireMessage& message) {
            const auto* video = message.get<WireMessage::video>();
            if (video == nullptr)
                return;
            // Counts video payload bytes as they arrive; bytes_per_frame is this total divided by
            // the frames sent.
            bytes += video->data.size();
            receiver.handle(video->header, video->data, [&](const DecodedFrame& frame) {
                // guestTimestampNs is the MonoClock time passed at submit, so this is the
                // capture-to-decoded time measured on the same clock.
                result.pipeline.push_back(static_cast<double>(MonoClock::nowNs() - frame.header.guestTimestampNs) / 1e6);
                ++result.decoded;
                // Reads the counter that the pattern draws into the picture. Only the low 16 bits
                // of frameID are compared, so frame 65,537 is expected to read 1.
                const auto counter = TestPatternProbe::counter(*frame.pixelBuffer, scale, 0);
                // Pattern counter and frame number both start at 1.
                if (!counter || *counter != (frame.header.frameID & 0xFFFF))
                    ++result.misread;
            });
        },
        [&](std::exception_ptr) { readerDone.set_value(); });
    agent->start([](const WireMessage&) {});

    const auto interval = std::chrono::nanoseconds(1'000'000'000 / fps);
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        auto frame = pattern.nextFrame();
        sender->submit(frame.buffer, scale, scale, 0, MonoClock::nowNs());
        ++result.submitted;
        next += interval;
        // More than a frame behind: a capture at 60 fps would have skipped one; start the schedule anew.
        if (i > 0 && std::chrono::steady_clock::now() > next + interval) {
            ++result.late;
            next = std::chrono::steady_clock::now();
        }
        // The schedule starts after the first submit, so that frame's start-up cost does not make
        // the frames after it late.
        if (i == 0)
            next = std::chrono::steady_clock::now();
        std::this_thread::sleep_until(next);
    }
    sender->stop();
    // Closing the agent end ends the host's reader, whose end callback fulfils readerDone. Waiting
    // on it lets every frame in flight be decoded and counted before the results are read.
    agent->close();
    readerDone.get_future().wait();
    host->close();
    // Averages over the frames the sender reports as sent, using at least 1 so there is no
    // division by zero.
    result.bytesPerFrame = static_cast<double>(bytes.load()) / static_cast<double>(std::max<std::uint64_t>(sender->framesSent(), 1));

    // The floor sees the same pictures (the pattern is deterministic) at the same pace, as a stream of its own.
    SyntheticTestPattern again(scale);
    Floor floor(pattern.pixelWidth(), pattern.pixelHeight());
    next = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        const auto frame = again.nextFrame();
        result.floor.push_back(floor.run(*frame.buffer));
        const auto [averaged, picked] = floor.conversions(*frame.buffer);
        result.convert.push_back(averaged);
        result.convertPoint.push_back(picked);
        // The next deadline is never earlier than one interval after the last one and never in the
        // past, so a slow frame delays the next frame instead of being followed by a catch-up
        // burst.
        next = std::max(next + interval, std::chrono::steady_clock::now());
        std::this_thread::sleep_until(next);
    }
    return result;
}

void print(const Result& r, const std::string& suffix)
{
    auto p = [](const std::vector<double>& v, double q) { return Stats::percentile(v, q).value_or(0); };
    fmt::print("metric encode_ms_p50{} {:.3f}\n", suffix, p(r.encode, 50));
    fmt::print("metric encode_ms_p95{} {:.3f}\n", suffix, p(r.encode, 95));
    fmt::print("metric decode_ms_p50{} {:.3f}\n", suffix, p(r.decode, 50));
    fmt::print("metric decode_ms_p95{} {:.3f}\n", suffix, p(r.decode, 95));
    fmt::print("metric bytes_per_frame{} {:.0f}\n", suffix, r.bytesPerFrame);
    fmt::print("metric pipeline_ms_p50{} {:.3f}\n", suffix, p(r.pipeline, 50));
    fmt::print("metric pipeline_ms_p95{} {:.3f}\n", suffix, p(r.pipeline, 95));
    fmt::print("metric floor_ms_p50{} {:.3f}\n", suffix, p(r.floor, 50));
    // Dropped frames are those submitted but never decoded, plus late resets: 600 submitted, 595
    // decoded and 2 late give 7.
    fmt::print("metric frames_dropped{} {}\n", suffix, r.submitted - r.decoded + r.late);
    fmt::print("metric frames_misread{} {}\n", suffix, r.misread);
    fmt::print(stderr, "submitted {} decoded {} late {}\n", r.submitted, r.decoded, r.late);
    const double floor50 = p(r.floor, 50);
    fmt::print("ratio pipeline_vs_floor{} {:.3f}\n", suffix, floor50 > 0 ? p(r.pipeline, 50) / floor50 : 0);
    // Positive when the encoder's averaging conversion is slower than point sampling; for example,
    // 1.2 ms against 0.9 ms costs 0.3 ms.
    const double chromaCost = p(r.convert, 50) - p(r.convertPoint, 50);
    fmt::print("metric convert_ms_p50{} {:.3f}\n", suffix, p(r.convert, 50));
    fmt::print("metric convert_point_ms_p50{} {:.3f}\n", suffix, p(r.convertPoint, 50));
    fmt::print("metric chroma_average_cost_ms{} {:.3f}\n", suffix, chromaCost);
    const double pipeline50 = p(r.pipeline, 50);
    // Ratios are printed as 0 when the median in their denominator is 0, such as when nothing was
    // sampled.
    fmt::print("ratio chroma_average_cost_vs_pipeline{} {:.3f}\n", suffix, pipeline50 > 0 ? chromaCost / pipeline50 : 0);
}

} // namespace
} // namespace amb

int main(int argc, char** argv)
{
    // atof gives 0 for text that is not a number, and the check below rejects that along with
    // negatives and NaN.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (!(seconds > 0)) {
        fmt::print(stderr, "usage: stream-bench [seconds per size]\n");
        return 2;
    }
    // Only fatal libav messages are printed, so libav's own log lines do not mix with the metric
    // lines.
    av_log_set_level(AV_LOG_FATAL);
    print(amb::runSize(2.0, seconds), "");             // 1280 × 800
    print(amb::runSize(3.0, seconds), "_1920x1200");
    return 0;
}
