/*
 * Tests the sending and receiving ends of the video pipeline using real encoders and decoders. The
 * StreamSender tests pass PixelBuffers to submit and collect what the FrameWriter gets in Written.
 * The checks run as soon as submit returns, so they can read frame numbering, header scales, key
 * frame placement and error counts directly. The StreamReceiver tests replay frames from
 * h264Frames, where the first is a key frame with parameter sets and the rest are delta frames.
 * They check admission by allow and remove, error reporting until the next key frame, and removal
 * from another thread or from inside the output callback.
 */
#include "AmbStream/Capture/SyntheticTestPattern.h"
#include "AmbStream/Capture/TestPatternProbe.h"
#include "AmbStream/Codec/H264Payload.h"
#include "AmbStream/Codec/PixelBuffers.h"
#include "AmbStream/Pipeline/StreamReceiver.h"
#include "AmbStream/Pipeline/StreamSender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace amb {
namespace {

using Flags = VideoFrameHeader::Flags;

// wireScale turns a scale into hundredths, rounded and clamped to the uint16 range. 0.125 gives
// 12.5, which rounds to 13. 700, 655.35 and 1e300 saturate at 65535. Negatives, infinity and NaN
// all give 0.
TEST(StreamSender, WireScale)
{
    const std::pair<double, std::uint16_t> cases[] = {
        {1.0, 100}, {2.0, 200}, {0.125, 13}, {-1, 0}, {700, 65535}, {655.35, 65535},
        {std::numeric_limits<double>::infinity(), 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {1e300, 65535},
    };
    for (const auto& [scale, expected] : cases)
        EXPECT_EQ(StreamSender::wireScale(scale), expected) << scale;
}

// Collects what a sender writes.
struct Written {
    std::mutex lock;
    std::vector<EncodedFrame> frames;
    // A test sets this to make every later write throw, and the sender counts each such write as a
    // send error.
    bool fail = false;
    // The returned writer captures this, so a Written must outlive any sender holding its writer.
    StreamSender::FrameWriter writer()
    {
        return [this](const EncodedFrame& frame) {
            std::lock_guard guard(lock);
            if (fail)
                throw std::runtime_error("closed");
            frames.push_back(frame);
        };
    }
};

TEST(StreamSender, NumbersFramesAndStops)
{
    Written written;
    const auto sender = StreamSender::create(5, VideoCodec::rawBGRA, 30, written.writer());
    // Before any frame is sent the mean is 0, not undefined.
    EXPECT_EQ(sender->meanEncodeAndSendMs(), 0);
    // The header carries 2.0 as contentScale 200 and 1.0 as nativeScale 100, both through
    // wireScale, and 77 as inputEcho.
    sender->submit(PixelBuffers::make(4, 4), 2.0, 1.0, 77, 10);
    sender->submit(PixelBuffers::make(4, 4), 2.0, 1.0, 78, 20);
    sender->stop();
    // After stop, submit writes nothing, so only frames 1 and 2 remain.
    sender->submit(PixelBuffers::make(4, 4), 2.0, 1.0, 79, 30);
    ASSERT_EQ(written.frames.size(), 2u);
    EXPECT_EQ(written.frames[0].header.frameID, 1u);
    EXPECT_EQ(written.frames[1].header.frameID, 2u);
    EXPECT_EQ(written.frames[0].header.streamID, 5u);
    EXPECT_EQ(written.frames[0].header.contentScale, 200);
    EXPECT_EQ(written.frames[0].header.nativeScale, 100);
    EXPECT_EQ(written.frames[1].header.inputEcho, 78u);
    EXPECT_EQ(sender->framesSent(), 2u);
    EXPECT_GT(sender->meanEncodeAndSendMs(), 0);
    // Raw BGRA reports no low-latency rate control, unlike the H.264 sender in the next test.
    EXPECT_FALSE(sender->lowLatencyRateControl());
}

TEST(StreamSender, CountsMissingEncodersAndFailedWrites)
{
    Written written;
    int refusals = 2;
    // Refuses the first two encoder requests, so the first two submits fail for want of an encoder
    // and the third gets a real one.
    auto flaky = [&refusals](VideoCodec codec, int w, int h, int fps) -> std::shared_ptr<VideoEncoder> {
        if (refusals-- > 0)
            throw EncoderError::sessionCreate(-1);
        return makeEncoder(codec, w, h, fps);
    };
    const auto sender = StreamSender::create(1, VideoCodec::h264, 30, written.writer(), flaky);
    for (int i = 0; i < 3; ++i)
        sender->submit(PixelBuffers::make(32, 16), 1, 1, 0, 0);
    EXPECT_EQ(sender->sendErrors(), 2u);
    ASSERT_EQ(written.frames.size(), 1u);
    // Failed attempts still use up frame IDs: the one frame written is the third, so its ID is 3.
    EXPECT_EQ(written.frames[0].header.frameID, 3u);
    EXPECT_TRUE(sender->lowLatencyRateControl());

    // A writer that throws counts as a send error and does not raise framesSent.
    written.fail = true;
    sender->submit(PixelBuffers::make(32, 16), 1, 1, 0, 0);
    EXPECT_EQ(sender->sendErrors(), 3u);
    EXPECT_EQ(sender->framesSent(), 1u);

    // A picture the encoder refuses (not BGRA) counts too.
    written.fail = false;
    // The size is the same but the pixel format differs: the sender counts one more error and
    // submit does not throw.
    const auto other = std::make_shared<PixelBuffer>(32, 16, 0x34323076);
    sender->submit(other, 1, 1, 0, 0);
    EXPECT_EQ(sender->sendErrors(), 4u);
}

TEST(StreamSender, NewSizeStartsWithKeyFrameAndRequestsAreHonoured)
{
    Written written;
    const auto sender = StreamSender::create(1, VideoCodec::h264, 30, written.writer());
    sender->submit(PixelBuffers::make(32, 16), 1, 1, 0, 0);
    sender->submit(PixelBuffers::make(32, 16), 1, 1, 0, 0);
    sender->requestKeyframe();
    sender->submit(PixelBuffers::make(32, 16), 1, 1, 0, 0);
    sender->submit(PixelBuffers::make(32, 16), 1, 1, 0, 0);
    sender->submit(PixelBuffers::make(48, 16), 1, 1, 0, 0);
    sender->submit(PixelBuffers::make(48, 16), 1, 1, 0, 0);
    std::vector<bool> keys;
    for (const auto& frame : written.frames)
        keys.push_back(frame.header.flags.contains(Flags::keyframe() | Flags::parameterSets()));
    // Key frames, each carrying parameter sets, come first, right after requestKeyframe, and at
    // the first 48-wide frame; the frames between them are delta frames.
    EXPECT_EQ(keys, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_EQ(written.frames[4].header.width, 48u);
}

// Counts the decoding sessions made.
struct CountingFactory {
    // Held in a shared_ptr so the lambda copied into the receiver and this struct count into one
    // integer.
    std::shared_ptr<int> made = std::make_shared<int>(0);
    DecompressionSessionFactory factory()
    {
        return [made = made](const std::vector<Bytes>& sets) {
            ++*made;
            return makeAvDecompressionSession(sets);
        };
    }
};

// Encodes count identical 32×16 frames on stream 1. As the key frame test shows, the first is a
// key frame with parameter sets and the rest are delta frames.
std::vector<EncodedFrame> h264Frames(int count)
{
    Written written;
    const auto sender = StreamSender::create(1, VideoCodec::h264, 30, written.writer());
    for (int i = 0; i < count; ++i)
        sender->submit(PixelBuffers::make(32, 16), 1, 1, 0, 0);
    return written.frames;
}

TEST(StreamReceiver, RestrictedAdmitsOnlyAllowedStreams)
{
    const auto frames = h264Frames(2);
    CountingFactory counting;
    // true makes the receiver restricted, so it drops every stream until that stream is allowed.
    StreamReceiver receiver(true, counting.factory());
    int decoded = 0;
    const auto count = [&decoded](const DecodedFrame&) { ++decoded; };

    // Stream 1 is not allowed yet, so the frame is dropped without making a decoding session or
    // counting an error.
    receiver.handle(frames[0].header, frames[0].payload, count);
    EXPECT_EQ(decoded, 0);
    EXPECT_EQ(*counting.made, 0);

    receiver.allow(1);
    receiver.handle(frames[0].header, frames[0].payload, count);
    receiver.handle(frames[1].header, frames[1].payload, count);
    EXPECT_EQ(decoded, 2);

    receiver.remove(1);
    receiver.handle(frames[0].header, frames[0].payload, count);
    EXPECT_EQ(decoded, 2);
    // Both allowed frames shared one session, and the dropped frames made none.
    EXPECT_EQ(*counting.made, 1);
    EXPECT_EQ(receiver.decodeErrors(), 0u);

    // An open receiver decodes any stream, here 99, without allow, and calling allow on it changes
    // nothing: decoded goes from 2 to 4.
    StreamReceiver open(false);
    VideoFrameHeader other = frames[0].header;
    other.streamID = 99;
    open.handle(other, frames[0].payload, count);
    open.allow(3);
    open.handle(frames[0].header, frames[0].payload, count);
    EXPECT_EQ(decoded, 4);
}

TEST(StreamReceiver, ReportsEveryFailureUntilNextKeyFrame)
{
    const auto frames = h264Frames(3);
    StreamReceiver receiver(false);
    std::vector<std::uint32_t> reported;
    receiver.setOnDecodeError([&reported](std::uint32_t id) { reported.push_back(id); });
    int decoded = 0;
    const auto count = [&decoded](const DecodedFrame&) { ++decoded; };

    // Delta frames that arrive before any key frame fail. Each failure is counted and reported
    // with its stream ID, 1.
    receiver.handle(frames[1].header, frames[1].payload, count);
    receiver.handle(frames[2].header, frames[2].payload, count);
    EXPECT_EQ(receiver.decodeErrors(), 2u);
    EXPECT_EQ(reported, (std::vector<std::uint32_t>{1, 1}));

    receiver.handle(frames[0].header, frames[0].payload, count);
    receiver.handle(frames[1].header, frames[1].payload, count);
    EXPECT_EQ(decoded, 2);

    // A malformed payload empties the decoder: the next delta frame fails too.
    Bytes broken = frames[2].payload;
    // Three bytes cannot hold the frame, so decoding fails and the decoder loses its state.
    broken.resize(3);
    receiver.handle(frames[2].header, broken, count);
    receiver.handle(frames[2].header, frames[2].payload, count);
    EXPECT_EQ(receiver.decodeErrors(), 4u);
    EXPECT_EQ(reported.size(), 4u);
}

TEST(StreamReceiver, RemoveWhileDecodingOnAnotherThread)
{
    const auto frames = h264Frames(2);
    StreamReceiver receiver(true);
    receiver.allow(1);
    std::atomic<int> reportedErrors = 0;
    receiver.setOnDecodeError([&](std::uint32_t) { ++reportedErrors; });
    std::atomic<bool> done = false;
    int decoded = 0;
    int keyFramesFailed = 0;
    int twoOutcomes = 0;
    int wrongPictures = 0;
    // Only this thread calls handle, so any change in decodeErrors during one call belongs to that
    // call.
    std::thread reader([&] {
        for (int i = 0; i < 40; ++i) {
            const auto errorsBefore = receiver.decodeErrors();
            int outputs = 0;
            receiver.handle(frames[i % 2].header, frames[i % 2].payload, [&](const DecodedFrame& frame) {
                ++outputs;
                wrongPictures += frame.header.streamID != 1 || !frame.pixelBuffer || frame.pixelBuffer->width() != 32
                    || frame.pixelBuffer->height() != 16;
            });
            const auto errors = int(receiver.decodeErrors() - errorsBefore);
            decoded += outputs;
            // A frame can give an output, an error, or nothing if it is dropped while removed, but
            // never two of these.
            twoOutcomes += outputs + errors > 1;
            // A key frame carries its parameter sets: whatever remove did to the decoder, it decodes.
            keyFramesFailed += i % 2 == 0 && errors > 0;
        }
        done = true;
    });
    // Toggles admission as fast as it can. Every pass ends with allow, so stream 1 is allowed once
    // the loop stops.
    while (!done) {
        receiver.remove(1);
        receiver.allow(1);
    }
    reader.join();
    EXPECT_EQ(keyFramesFailed, 0);
    EXPECT_EQ(twoOutcomes, 0) << "each frame is decoded, fails or is dropped";
    EXPECT_EQ(wrongPictures, 0);
    // Dropped frames count as neither decoded nor failed, so the sum can fall short of 40.
    EXPECT_LE(decoded + receiver.decodeErrors(), 40u);
    // Every counted error went through the callback, including those that raced with remove.
    EXPECT_EQ(std::uint64_t(reportedErrors), receiver.decodeErrors());
    // Still serving once the owner leaves it alone.
    int after = 0;
    receiver.handle(frames[0].header, frames[0].payload, [&](const DecodedFrame&) { ++after; });
    EXPECT_EQ(after, 1);
}

TEST(StreamReceiver, OutputMayRemoveItsStream)
{
    const auto frames = h264Frames(2);
    StreamReceiver receiver(false);
    int decoded = 0;
    // The output callback removes its own stream while handle is still running. handle must
    // return, and the frame still counts.
    receiver.handle(frames[0].header, frames[0].payload, [&](const DecodedFrame& frame) {
        ++decoded;
        receiver.remove(frame.header.streamID);
    });
    EXPECT_EQ(decoded, 1);
    // Removed: the delta frame meets a fresh decoder without parameter sets.
    receiver.handle(frames[1].header, frames[1].payload, [&](const DecodedFrame&) { ++decoded; });
    EXPECT_EQ(decoded, 1);
    // The receiver is open, so stream 1 is still admitted after removal, but its new decoder fails
    // on the delta frame and counts one error.
    EXPECT_EQ(receiver.decodeErrors(), 1u);
}

} // namespace
} // namespace amb
