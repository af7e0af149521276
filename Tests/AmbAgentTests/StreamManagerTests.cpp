/*
 * Exercises CaptureStreamManager with fake window grabbers and a marking encoder, watching the
 * frames that arrive on VideoTap connections. A frame's payload identifies the window it was drawn
 * from, and its keyframe flag shows whether a key frame was due. Tests start streams, draw into
 * windows through the grabber factory and wait for frames stamped at or after a MonoClock mark. A
 * stopped or replaced stream is shown silent by drawing until a still-running witness stream on
 * the same tap delivers twice, then finding no late frame of the silent one. The fixture stops
 * every stream at teardown.
 */
#include "Support/Agent/AgentTestSupport.h"
#include "Support/Agent/StreamTestSupport.h"

#include "AmbAgent/Streams/CaptureStreamManager.h"
#include "AmbCore/Support/MonoClock.h"
#include "Support/FakeGrabber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace amb {
namespace {

using test::VideoTap;

// Stands for a real encoder without its cost: every picture becomes a frame at once, a key frame when it is
// the first or one was asked for; the payload is the picture's first byte, which the fake grabber fills with
// the low byte of the window's id.
class MarkingEncoder final : public VideoEncoder {
public:
    explicit MarkingEncoder(VideoCodec codec) : codec_(codec) {}
    VideoCodec codec() const override { return codec_; }
    void encode(const PixelBufferRef& buffer, const FrameInfo& info, Output output) override
    {
        auto header = frameHeader(info, codec_, buffer->width(), buffer->height());
        // exchange clears the flag as it reads it, so one request marks exactly one frame; a
        // request made during encoding marks the next frame.
        if (keyframeDue_.exchange(false))
            header.flags.insert(VideoFrameHeader::Flags::keyframe());
        // One-byte payload: the first byte of the picture's first row.
        output(EncodedFrame{header, Bytes{buffer->row(0)[0]}});
    }
    void requestKeyframe() override { keyframeDue_ = true; }
    void invalidate() override {}

private:
    const VideoCodec codec_;
    // Starts true, so the first frame a new encoder emits is a key frame.
    std::atomic<bool> keyframeDue_ = true;
};

// Defaults of 60 fps and scale 1.0 lie inside the ranges the dispatcher accepts.
StreamRequest request(std::uint32_t streamID, std::uint32_t windowID, std::int64_t fps = 60, double scale = 1.0)
{
    return StreamRequest{streamID, windowID, fps, scale, VideoCodec::h264};
}

// Tests do not rely on the order of activeStreamIDs, so several ids are compared sorted.
std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool isKeyframe(const VideoTap::Frame& frame)
{
    return frame.header.flags.contains(VideoFrameHeader::Flags::keyframe());
}

class StreamManagerTest : public testing::Test {
protected:
    StreamManagerTest()
    {
        grabbers->windows = {10, 11, 12};
        // The encoder factory ignores its three int arguments and makes a fresh MarkingEncoder
        // with the requested codec on each call.
        manager = CaptureStreamManager::make(std::make_shared<CaptureThread>(grabbers), echo,
                                             [](VideoCodec codec, int, int, int) {
                                                 return std::make_shared<MarkingEncoder>(codec);
                                             });
    }
    // Runs stopAll to completion so no capture of this test keeps running after the fixture is
    // gone.
    ~StreamManagerTest() override { test::run(manager->stopAll()); }

    // Starts the stream and waits for its first frame.
    void startRunning(const StreamRequest& streamRequest, VideoTap& on)
    {
        ASSERT_EQ(test::run(manager->start(streamRequest, on.agent)), "ok");
        ASSERT_TRUE(on.waitUntil([&](const auto& frames) {
            return !VideoTap::framesOf(frames, streamRequest.streamID).empty();
        }))
            << "no first frame of stream " << streamRequest.streamID;
    }

    // The first frame of the stream handed over after the window was drawn into.
    VideoTap::Frame nextFrame(std::uint32_t streamID, std::uint32_t windowID, VideoTap& on)
    {
        // The mark is compared with frames' guestTimestampNs, so frames at or after it count as
        // drawn after this change.
        const std::uint64_t mark = MonoClock::nowNs();
        grabbers->change(windowID);
        std::optional<VideoTap::Frame> found;
        EXPECT_TRUE(on.waitUntil([&](const auto& frames) {
            found = firstSince(VideoTap::framesOf(frames, streamID), mark);
            return found.has_value();
        })) << "no frame of stream " << streamID;
        // On timeout the EXPECT has already failed; a default frame keeps the caller running.
        return found.value_or(VideoTap::Frame{});
    }

    static std::optional<VideoTap::Frame> firstSince(const std::vector<VideoTap::Frame>& frames, std::uint64_t mark)
    {
        // Frames are scanned in arrival order, so the result is the earliest one at or after the
        // mark.
        for (const auto& frame : frames)
            if (frame.header.guestTimestampNs >= mark)
                return frame;
        return std::nullopt;
    }

    // Frames of `quiet` handed over from now on while the window is drawn into; `witness`, a running stream of
    // the same window on the same connection, shows that the drawing got through.
    std::vector<VideoTap::Frame> framesWhileDrawing(std::uint32_t quiet, std::uint32_t witness,
                                                    std::uint32_t windowID, VideoTap& on)
    {
        const std::uint64_t mark = MonoClock::nowNs();
        // Two witness frames after the mark show the drawing reached the shared window twice
        // before the quiet stream is checked.
        nextFrame(witness, windowID, on);
        nextFrame(witness, windowID, on);
        return framesSince(on.framesOf(quiet), mark);
    }

    static std::vector<VideoTap::Frame> framesSince(const std::vector<VideoTap::Frame>& frames, std::uint64_t mark)
    {
        std::vector<VideoTap::Frame> late;
        for (const auto& frame : frames)
            if (frame.header.guestTimestampNs >= mark)
                late.push_back(frame);
        return late;
    }

    std::shared_ptr<test::FakeGrabberFactory> grabbers = std::make_shared<test::FakeGrabberFactory>();
    std::shared_ptr<EchoCounter> echo = std::make_shared<EchoCounter>();
    std::shared_ptr<CaptureStreamManager> manager;
};

TEST_F(StreamManagerTest, FramesShowTheWindowAndEchoTheLastInjectedInput)
{
    VideoTap tap;
    startRunning(request(7, 10), tap);
    EXPECT_EQ(manager->activeStreamIDs(), std::vector<std::uint32_t>{7});
    const auto first = tap.framesOf(7).front();
    // The first frame carries window 10's byte, echo 0 before any input and the encoder's initial
    // key frame.
    EXPECT_EQ(first.payload, Bytes{10});
    EXPECT_EQ(first.header.inputEcho, 0u);
    EXPECT_TRUE(isKeyframe(first));

    // The echo is set before drawing, and every following frame carries it until it changes.
    echo->set(17);
    EXPECT_EQ(nextFrame(7, 10, tap).header.inputEcho, 17u);
    EXPECT_EQ(nextFrame(7, 10, tap).header.inputEcho, 17u);
    echo->set(3); // the last injection, not the largest
    EXPECT_EQ(nextFrame(7, 10, tap).header.inputEcho, 3u);
}

TEST_F(StreamManagerTest, AStartThatCannotCaptureThrowsTheCaptureErrorAndLeavesNoStream)
{
    // Window 12 refuses to capture and window 99 is not among the grabber's windows. The last case
    // makes capture unavailable, which turns into the permission message.
    grabbers->refusing[12] = "bad drawable";
    const struct {
        std::uint32_t window;
        bool available;
        std::string result;
    } cases[] = {
        {99, true, "window 99 not found in shareable content"},
        {12, true, "capture start failed: bad drawable"},
        {10, false, "Screen Recording permission missing (System Settings → Privacy & Security → Screen Recording)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        grabbers->isAvailable = c.available;
        VideoTap tap;
        const auto result = test::run(manager->start(request(1, c.window), tap.agent));
        EXPECT_EQ(result, c.result);
        // Each failed start leaves no stream id behind.
        EXPECT_TRUE(manager->activeStreamIDs().empty());
    }
}

TEST_F(StreamManagerTest, StreamsOfOneWindowAreIndependent)
{
    VideoTap tap;
    startRunning(request(1, 10), tap);
    startRunning(request(2, 10), tap);
    EXPECT_EQ(sorted(manager->activeStreamIDs()), (std::vector<std::uint32_t>{1, 2}));

    EXPECT_EQ(test::run(manager->stop(1)), "ok");
    EXPECT_EQ(manager->activeStreamIDs(), std::vector<std::uint32_t>{2});
    // Stream 1 delivers nothing more while stream 2 on the same window still does.
    EXPECT_TRUE(framesWhileDrawing(1, 2, 10, tap).empty());

    // Stopping what does not run is no error.
    EXPECT_EQ(test::run(manager->stop(1)), "ok");
    EXPECT_EQ(test::run(manager->stop(42)), "ok");
    // A keyframe request for an id that is not running is only called, to show it returns without
    // failing.
    manager->requestKeyframe(42);
}

TEST_F(StreamManagerTest, AStartOfARunningIdReplacesItsCaptureAndSender)
{
    VideoTap tap;
    startRunning(request(1, 10), tap);
    startRunning(request(2, 11), tap);
    // A second start of id 1 on window 11 needs no stop first; the ids stay {1, 2}, and stream 1's
    // frames now carry 11.
    ASSERT_EQ(test::run(manager->start(request(1, 11), tap.agent)), "ok");
    EXPECT_EQ(sorted(manager->activeStreamIDs()), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(nextFrame(1, 11, tap).payload, Bytes{11});

    // Window 10 is no longer captured for stream 1.
    const std::uint64_t mark = MonoClock::nowNs();
    // Drawing window 10 and waiting for two witness frames of stream 2 gives any leftover capture
    // of window 10 time to send; no stream-1 frame since the mark may carry 10.
    grabbers->change(10);
    nextFrame(2, 11, tap);
    nextFrame(2, 11, tap);
    for (const auto& frame : framesSince(tap.framesOf(1), mark))
        EXPECT_EQ(frame.payload, Bytes{11}) << "a frame of the replaced capture arrived";
}

// Overlapping starts of one id: each newer start replaces the ones before it, which end "cancelled" without a
// capture left behind; the newest one runs.
TEST_F(StreamManagerTest, OverlappingStartsOfOneIdLeaveOnlyTheNewestRunning)
{
    // Runs with two and with three overlapping starts, while stream 2 on window 12 serves as
    // witness.
    for (const std::size_t overlapping : {2u, 3u}) {
        SCOPED_TRACE(overlapping);
        VideoTap tap;
        startRunning(request(2, 12), tap);
        std::vector<std::shared_ptr<test::TaskOutcome>> starts;
        for (std::uint32_t window = 10; window < 10 + overlapping; ++window)
            starts.push_back(test::launch(manager->start(request(1, window), tap.agent)));
        for (std::size_t i = 0; i + 1 < starts.size(); ++i)
            EXPECT_EQ(test::finish(starts[i]), "cancelled: stream 1 was stopped while starting");
        EXPECT_EQ(test::finish(starts.back()), "ok");
        // The last start's window, for example 11 with two starts and 12 with three.
        const std::uint32_t newest = 10 + static_cast<std::uint32_t>(overlapping) - 1;
        EXPECT_EQ(sorted(manager->activeStreamIDs()), (std::vector<std::uint32_t>{1, 2}));

        // Only the newest start's window still reaches stream 1.
        const std::uint64_t mark = MonoClock::nowNs();
        // Draws every window a start used, waits until stream 1 shows the newest window's byte,
        // then uses two witness frames before checking that no other byte arrived.
        for (std::uint32_t window = 10; window < 10 + overlapping; ++window)
            grabbers->change(window);
        const auto newestPixel = Bytes{static_cast<std::uint8_t>(newest)};
        ASSERT_TRUE(tap.waitUntil([&](const auto& frames) {
            const auto frame = firstSince(VideoTap::framesOf(frames, 1), mark);
            return frame && frame->payload == newestPixel;
        }));
        nextFrame(2, 12, tap);
        nextFrame(2, 12, tap);
        for (const auto& frame : framesSince(tap.framesOf(1), mark))
            EXPECT_EQ(frame.payload, newestPixel) << "an orphaned capture sends";
        // Each iteration ends with no streams, so the next starts from scratch.
        EXPECT_EQ(test::run(manager->stopAll()), "ok");
    }
}

// Whatever ends a stream while its capture starts ends the start with "cancelled", and the stream never sends.
TEST_F(StreamManagerTest, AStreamEndedWhileStartingIsCancelled)
{
    // Four ways to end stream 7 while its start is still in flight, each launched without waiting.
    const struct {
        const char* name;
        std::function<void(CaptureStreamManager&, VideoTap&)> end;
    } cases[] = {
        {"stop", [](CaptureStreamManager& m, VideoTap&) { (void)test::launch(m.stop(7)); }},
        {"stopAll", [](CaptureStreamManager& m, VideoTap&) { (void)test::launch(m.stopAll()); }},
        {"window closed", [](CaptureStreamManager& m, VideoTap&) { (void)test::launch(m.windowClosed(11)); }},
        {"connection closed", [](CaptureStreamManager&, VideoTap& tap) { tap.agent->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoTap tap;
        startRunning(request(2, 11), tap);
        const auto starting = test::launch(manager->start(request(7, 11), tap.agent));
        c.end(*manager, tap);
        EXPECT_EQ(test::finish(starting), "cancelled: stream 7 was stopped while starting");
        const auto running = manager->activeStreamIDs();
        EXPECT_EQ(std::count(running.begin(), running.end(), 7u), 0);
        // Only the "stop" case keeps stream 2 running on an open tap. Closing window 11 also ends
        // stream 2, stopAll ends everything and a closed connection receives nothing, so the
        // silence check is skipped there.
        if (!running.empty() && !tap.agent->isClosed()) {
            EXPECT_TRUE(framesWhileDrawing(7, 2, 11, tap).empty());
        }
        EXPECT_EQ(test::run(manager->stopAll()), "ok");
    }
}

TEST_F(StreamManagerTest, StopAllOnAConnectionStopsOnlyItsStreams)
{
    VideoTap first;
    VideoTap second;
    startRunning(request(1, 10), first);
    startRunning(request(2, 10), first);
    startRunning(request(3, 10), second);
    // stopAll with a connection ends streams 1 and 2 sent over it; stream 3 on the other tap keeps
    // delivering.
    EXPECT_EQ(test::run(manager->stopAll(first.agent)), "ok");
    EXPECT_EQ(manager->activeStreamIDs(), std::vector<std::uint32_t>{3});
    nextFrame(3, 10, second);

    EXPECT_EQ(test::run(manager->stopAll()), "ok");
    EXPECT_TRUE(manager->activeStreamIDs().empty());
}

TEST_F(StreamManagerTest, KeyframesAreAskedOfTheStreamsConcerned)
{
    VideoTap tap;
    startRunning(request(1, 10), tap);
    startRunning(request(2, 10), tap);
    startRunning(request(3, 11), tap);
    // Without a request the next frames are not key frames.
    ASSERT_FALSE(isKeyframe(nextFrame(1, 10, tap)));
    ASSERT_FALSE(isKeyframe(nextFrame(3, 11, tap)));

    const struct {
        const char* name;
        std::function<void()> ask;
        std::set<std::uint32_t> keyed;
    } cases[] = {
        {"request", [&] { manager->requestKeyframe(2); }, {2}},
        {"window restored", [&] { manager->windowRestored(10); }, {1, 2}},
        {"window resized", [&] {
             GuestWindow window;
             window.windowID = 11;
             window.frame = {0, 0, 8, 6};
             EXPECT_EQ(test::run(manager->windowResized(window)), "ok");
         }, {3}},
        {"update with another fps", [&] { EXPECT_EQ(test::run(manager->update(request(1, 10, 30))), "ok"); }, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.ask();
        // One drawing of each window, and the first frame of each stream after it.
        const std::uint64_t mark = MonoClock::nowNs();
        // The cases run in sequence on the same streams; this drawing consumes each case's key
        // frames, so the next case starts with none pending.
        grabbers->change(10);
        grabbers->change(11);
        for (const std::uint32_t stream : {1u, 2u, 3u}) {
            std::optional<VideoTap::Frame> next;
            ASSERT_TRUE(tap.waitUntil([&](const auto& frames) {
                next = firstSince(VideoTap::framesOf(frames, stream), mark);
                return next.has_value();
            })) << "stream " << stream;
            EXPECT_EQ(isKeyframe(*next), c.keyed.count(stream) == 1) << "stream " << stream;
        }
    }
    EXPECT_EQ(sorted(manager->activeStreamIDs()), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(StreamManagerTest, UpdateOfAStreamThatDoesNotRunFails)
{
    // Update fails with notFound for an unknown id, both with no streams at all and with another
    // stream running.
    EXPECT_EQ(test::run(manager->update(request(9, 10))), "notFound: stream 9");
    VideoTap tap;
    startRunning(request(1, 10), tap);
    EXPECT_EQ(test::run(manager->update(request(9, 10))), "notFound: stream 9");
}

TEST_F(StreamManagerTest, AClosedWindowEndsItsStreamsOnly)
{
    VideoTap tap;
    startRunning(request(1, 10), tap);
    startRunning(request(2, 10), tap);
    startRunning(request(3, 11), tap);
    // Closing window 10 ends streams 1 and 2, while stream 3 of window 11 keeps delivering.
    EXPECT_EQ(test::run(manager->windowClosed(10)), "ok");
    EXPECT_EQ(manager->activeStreamIDs(), std::vector<std::uint32_t>{3});
    nextFrame(3, 11, tap);
}

TEST_F(StreamManagerTest, AWindowThatGoesAwayEndsItsStreams)
{
    VideoTap tap;
    startRunning(request(1, 10), tap);
    startRunning(request(2, 11), tap);
    grabbers->destroy(10);
    // The fake grabber's window is destroyed and the manager drops stream 1 on its own, so the
    // test polls until only stream 2 remains.
    EXPECT_TRUE(test::spinUntil([&] { return manager->activeStreamIDs() == std::vector<std::uint32_t>{2}; }));

    nextFrame(2, 11, tap);
}

} // namespace
} // namespace amb
