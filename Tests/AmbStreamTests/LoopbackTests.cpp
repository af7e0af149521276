// The whole road of a picture: synthetic pattern → StreamSender → WireConnection over a real unix socket →
// StreamReceiver on the reader thread → DecodedFrame, read back with the probe.
#include "AmbCore/Support/MonoClock.h"
#include "AmbStream/Capture/SyntheticTestPattern.h"
#include "AmbStream/Capture/TestPatternProbe.h"
#include "AmbStream/Codec/H264Payload.h"
#include "AmbStream/Codec/PixelBuffers.h"
#include "AmbStream/Pipeline/StreamReceiver.h"
#include "AmbStream/Pipeline/StreamSender.h"
#include "AmbStream/Transport/Sockets.h"
#include "AmbStream/Transport/WireConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <algorithm>
#include <mutex>
#include <optional>

namespace amb {
namespace {

using namespace std::chrono_literals;
using Flags = VideoFrameHeader::Flags;

// Sender and receiver joined by a socket pair; decoded frames queue up for the test thread.
class Loopback {
public:
    // Joins two WireConnections by a socket pair; the host end's reader feeds video messages to
    // the receiver, and the sender writes through the agent end or, when tamper is given, through
    // that writer instead.
    explicit Loopback(VideoCodec codec, StreamSender::FrameWriter tamper = nullptr)
    {
        auto [agentEnd, hostEnd] = socketPair();
        agent_ = WireConnection::make(std::move(agentEnd), "test.agent");
        host_ = WireConnection::make(std::move(hostEnd), "test.host");
        host_->start(
            [this](const WireMessage& message) {
                // Only video messages are handled; anything else that arrives is ignored.
                if (const auto* video = message.get<WireMessage::video>())
                    receiver_.handle(video->header, video->data, [this](const DecodedFrame& frame) {
                        // Runs on the reader thread, so the queue is guarded and the test thread
                        // is woken for each frame.
                        std::lock_guard guard(lock_);
                        decoded_.push_back(frame);
                        changed_.notify_all();
                    });
            },
            [this](std::exception_ptr) {
                // The reader's end, whatever its cause, is recorded so the destructor can return.
                std::lock_guard guard(lock_);
                readerDone_ = true;
                changed_.notify_all();
            });
        // The agent end must be started too, though nothing it receives matters here.
        agent_->start([](const WireMessage&) {});
        auto connection = agent_;
        // With tamper the sender never sees the connection; the writer alone decides what is sent.
        if (tamper)
            sender_ = StreamSender::create(1, codec, 30, std::move(tamper));
        else
            sender_ = StreamSender::create(1, codec, 30, connection);
    }
    ~Loopback()
    {
        // The sender stops first, then both ends close, and the wait below depends on that closing
        // to end the reader.
        sender_->stop();
        agent_->close();
        host_->close();
        // The reader calls into this object until it ends.
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return readerDone_; });
    }

    void send(const WireMessage& message) { agent_->send(message); }
    StreamSender& sender() { return *sender_; }
    StreamReceiver& receiver() { return receiver_; }

    std::optional<DecodedFrame> next()
    {
        std::unique_lock guard(lock_);
        // Waits up to 10 s for a decoded frame; nullopt means none came in time.
        if (!changed_.wait_for(guard, 10s, [this] { return !decoded_.empty(); }))
            return std::nullopt;
        DecodedFrame frame = decoded_.front();
        decoded_.pop_front();
        return frame;
    }

private:
    std::shared_ptr<WireConnection> agent_;
    std::shared_ptr<WireConnection> host_;
    StreamReceiver receiver_{false};
    std::shared_ptr<StreamSender> sender_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<DecodedFrame> decoded_;
    // Set by the reader's end handler; the destructor waits on it under lock_.
    bool readerDone_ = false;
};

InputEvent key(InputEvent::Kind kind, std::uint32_t sequence)
{
    // Key 122 with the given sequence; the pattern reacts to it, and the sequence comes back as
    // inputEcho.
    return {.kind = kind, .keyCode = 122, .sequence = sequence};
}

// The pattern in the top-left corner of a canvas of another size, as a window larger than its content.
PixelBufferRef onCanvas(const PixelBuffer& pattern, int width, int height)
{
    // Rows below the pattern stay as PixelBuffers::make left them.
    auto canvas = PixelBuffers::make(width, height);
    for (int y = 0; y < std::min(height, pattern.height()); ++y)
        std::memcpy(canvas->row(y), pattern.row(y), std::min<std::size_t>(canvas->bytesPerRow(), pattern.width() * 4));
    return canvas;
}

TEST(Loopback, EveryFrameArrivesWithItsCounterAndSquare)
{
    struct Case {
        double scale;
        int width, height; // 0: the pattern's own size
    };
    const Case cases[] = {
        {0.25, 0, 0},         // 160 × 100
        {0.2578125, 0, 0},    // odd: 165 × 103
        {0.5, 0, 0},          // 320 × 200
        {0.25, 16384, 40},    // widest picture
        {0.25, 75, 16384},    // tallest picture, odd width
    };
    for (const VideoCodec codec : VideoCodecs::all) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "codec " << int(codec) << " scale " << c.scale << " " << c.width << "x"
                                            << c.height);
            SyntheticTestPattern pattern(c.scale);
            Loopback link(codec);
            const int width = c.width ? c.width : pattern.pixelWidth();
            const int height = c.height ? c.height : pattern.pixelHeight();
            // The square turns white on the frame after keyDown (i = 2) and back after keyUp (i =
            // 3).
            const bool squareWhite[] = {false, false, true, false};
            for (int i = 0; i < 4; ++i) {
                if (i == 2)
                    pattern.apply(key(InputEvent::Kind::keyDown, 40));
                if (i == 3)
                    pattern.apply(key(InputEvent::Kind::keyUp, 41));
                const auto frame = pattern.nextFrame();
                const auto picture = c.width ? onCanvas(*frame.buffer, width, height) : frame.buffer;
                // The sequence of the last applied key is submitted and must come back as
                // inputEcho.
                link.sender().submit(picture, c.scale, 1.0, frame.lastInputSeq, MonoClock::nowNs());
                const auto decoded = link.next();
                ASSERT_TRUE(decoded) << "frame " << i;
                // Frame IDs count from 1 for each sender.
                EXPECT_EQ(decoded->header.frameID, static_cast<std::uint64_t>(i + 1));
                EXPECT_EQ(decoded->header.inputEcho, frame.lastInputSeq);
                ASSERT_EQ(decoded->pixelBuffer->width(), width);
                ASSERT_EQ(decoded->pixelBuffer->height(), height);
                // Counter and square are read from the decoded picture at the pattern's scale, so
                // each codec must keep them legible, even on the widest and tallest canvases.
                EXPECT_EQ(TestPatternProbe::counter(*decoded->pixelBuffer, c.scale, 0), frame.counter) << "frame " << i;
                EXPECT_EQ(TestPatternProbe::squareIsWhite(*decoded->pixelBuffer, c.scale, 0), squareWhite[i])
                    << "frame " << i;
            }
            // Four frames are sent, with no send or decode error on either side.
            EXPECT_EQ(link.sender().framesSent(), 4u);
            EXPECT_EQ(link.sender().sendErrors(), 0u);
            EXPECT_EQ(link.receiver().decodeErrors(), 0u);
        }
    }
}

TEST(Loopback, SmallestPictureArrives)
{
    for (const VideoCodec codec : VideoCodecs::all) {
        Loopback link(codec);
        auto picture = PixelBuffers::make(1, 1);
        // All four channel bytes of the single pixel are set to 0xFF.
        std::memcpy(picture->baseAddress(), "\xFF\xFF\xFF\xFF", 4);
        link.sender().submit(picture, 1, 1, 0, MonoClock::nowNs());
        const auto decoded = link.next();
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->pixelBuffer->width(), 1);
        // Lossy coding may shift the value, so only a high green channel is required.
        EXPECT_GT(PixelBuffers::pixel(*decoded->pixelBuffer, 0, 0)->g, 0xE0);
    }
}

// A damaged frame makes the receiver report; the owner asks for a key frame and the stream recovers with it.
TEST(Loopback, KeyFrameAfterDecodeErrorRestoresTheStream)
{
    std::atomic<int> written = 0;
    // Frame 3 loses the tail of its access unit on the way.
    Loopback* linkPointer = nullptr;
    std::mutex sendLock;
    // The writer copies the frame so only the transmitted copy is damaged, and sends are
    // serialised by sendLock.
    Loopback link(VideoCodec::h264, [&](const EncodedFrame& frame) {
        EncodedFrame copy = frame;
        if (++written == 3)
            copy.payload.pop_back();
        std::lock_guard guard(sendLock);
        linkPointer->send(copy.message());
    });
    // Set before any submit, since the writer uses it from the first frame on.
    linkPointer = &link;
    std::promise<void> asked;
    // The decode error asks the sender for a key frame and releases the waiting test; set_value
    // may run only once, so exactly one error is expected.
    link.receiver().setOnDecodeError([&](std::uint32_t) {
        link.sender().requestKeyframe();
        asked.set_value();
    });

    SyntheticTestPattern pattern(0.25);
    std::vector<Flags> flags;
    for (int i = 0; i < 6; ++i) {
        const auto frame = pattern.nextFrame();
        link.sender().submit(frame.buffer, 0.25, 1, 0, MonoClock::nowNs());
        if (i == 2) {
            // The damaged frame decodes to nothing; wait until the key frame request is in.
            ASSERT_EQ(asked.get_future().wait_for(10s), std::future_status::ready);
            // The damaged frame yields nothing to read, so skipping next() keeps the queue and the
            // loop in step.
            continue;
        }
        const auto decoded = link.next();
        ASSERT_TRUE(decoded) << i;
        flags.push_back(decoded->header.flags);
        EXPECT_EQ(TestPatternProbe::counter(*decoded->pixelBuffer, 0.25, 0), frame.counter) << i;
    }
    EXPECT_EQ(link.receiver().decodeErrors(), 1u);
    const Flags keyWithSets = Flags::keyframe() | Flags::parameterSets();
    // Frames 1, 2, 4, 5 and 6 were decoded; frame 4 is the requested key frame with sets, which
    // needs the request in before the fourth submit.
    EXPECT_EQ(flags, (std::vector<Flags>{keyWithSets, {}, keyWithSets, {}, {}}));
}

// A frame lost on the way breaks nothing; a requested key frame brings back exact pictures.
TEST(Loopback, LostFrameThenRequestedKeyFrame)
{
    std::atomic<int> written = 0;
    Loopback* linkPointer = nullptr;
    // The writer drops the second written frame and sends every other one directly.
    Loopback link(VideoCodec::h264, [&](const EncodedFrame& frame) {
        if (++written != 2)
            linkPointer->send(frame.message());
    });
    linkPointer = &link;
    SyntheticTestPattern pattern(0.25);
    for (int i = 0; i < 5; ++i) {
        if (i == 3)
            link.sender().requestKeyframe();
        link.sender().submit(pattern.nextFrame().buffer, 0.25, 1, 0, MonoClock::nowNs());
    }
    // Frame 3 follows the gap and may come out damaged, or not at all; the rest are exact.
    std::vector<std::uint64_t> seen;
    // Reads until frame 5 arrives; frames may be missing, so the loop goes by frame ID rather than
    // by count.
    for (std::uint64_t last = 0; last < 5;) {
        const auto decoded = link.next();
        ASSERT_TRUE(decoded);
        last = decoded->header.frameID;
        seen.push_back(last);
        // Only frame 1 and the requested frame 4 are key frames.
        EXPECT_EQ(decoded->header.flags.contains(Flags::keyframe()), last == 1 || last == 4) << last;
        if (last != 3) {
            EXPECT_EQ(TestPatternProbe::counter(*decoded->pixelBuffer, 0.25, 0), last);
        }
    }
    EXPECT_EQ(seen.front(), 1u);
    // The dropped frame 2 never appears.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 2u), 0);
}

} // namespace
} // namespace amb
