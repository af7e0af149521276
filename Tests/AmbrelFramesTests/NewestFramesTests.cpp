/*
 * Tests NewestFrames over a real AgentLink on a socket pair, with the test's own ControlChannel at
 * the agent end. The monotonic option reads an atomic clock that the test advances. Every counter
 * the callbacks change is guarded by lock and announced through changed. flush sends one marker
 * each way and waits for it, so the counts and takes that follow reflect all earlier frames and
 * requests without sleeping.
 */
#include "Ambrel/Windows/Frames/NewestFrames.h"

#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "AmbStream/Transport/Sockets.h"
#include "AmbStream/Transport/WireConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace amb {
namespace {

using namespace std::chrono_literals;

// A link to an agent end that sends video on the control connection, as the agent may, and counts the key-frame
// requests it gets. `wake` counts the drains the frames ask for.
class NewestFramesTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto [hostEnd, agentEnd] = socketPair();
        agent = ControlChannel::make(WireConnection::make(std::move(agentEnd), "agent"));
        // Runs on the agent's reader and counts each requestKeyframe, and each status sent as a
        // flush marker.
        agent->setOnUnsolicited([this](const ControlEnvelope& envelope) {
            std::lock_guard guard(lock);
            keyframeRequests += envelope.message.is<ControlMessage::requestKeyframe>();
            markers += envelope.message.is<ControlMessage::status>();
            changed.notify_all();
        });
        agent->start();
        auto host = ControlChannel::make(WireConnection::make(std::move(hostEnd), "host"));
        link = AgentLink::make(host, Hello{});
        // The agent's messages are read in order with its video: an event has come after every frame before it.
        link->onEvent([this](const ControlEnvelope&) {
            std::lock_guard guard(lock);
            ++events;
            changed.notify_all();
        });
        host->start();
        NewestFrames::Options options;
        // The half-second key-frame limit is measured on this clock, so moving it tests the limit
        // without waiting.
        options.monotonic = [this] { return std::chrono::nanoseconds(clock.load()); };
        options.wake = [this] {
            std::lock_guard guard(lock);
            ++wakes;
        };
        frames = std::make_unique<NewestFrames>(link, std::move(options));
    }

    void TearDown() override
    {
        // Drops the handler, which captures this, before the channel closes.
        agent->setOnUnsolicited(nullptr);
        agent->close();
        link->close();
    }

    void send(std::uint32_t stream, std::uint64_t id, VideoCodec codec = VideoCodec::rawBGRA)
    {
        VideoFrameHeader header;
        header.streamID = stream;
        header.codec = codec;
        header.frameID = id;
        header.width = 4;
        header.height = 2;
        header.bytesPerRow = 16;
        // A raw 4×2 frame at 16 bytes per row needs 32 bytes, filled with the frame ID's low byte.
        // Other codecs get a five-byte payload, sent as h264 by the decode-error test.
        Bytes payload =
            codec == VideoCodec::rawBGRA ? Bytes(32, static_cast<std::uint8_t>(id)) : Bytes{0, 0, 0, 1, 0x65};
        agent->connection()->send(WireMessage::video{header, std::move(payload)});
    }

    // Returns once the host has handled every frame sent before, and the agent has every message the host queued
    // meanwhile.
    void flush()
    {
        int eventsBefore = 0;
        int markersBefore = 0;
        {
            std::lock_guard guard(lock);
            eventsBefore = events;
            markersBefore = markers;
        }
        agent->postAsync(ControlMessage::windowEvent{});
        {
            std::unique_lock guard(lock);
            // Each wait gives up after 10 s, failing the test instead of hanging.
            ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return events > eventsBefore; }));
        }
        link->control()->postAsync(ControlMessage::status{});
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return markers > markersBefore; }));
    }

    // Takes the counter by reference so that it is read under lock.
    int count(const int& counter)
    {
        std::lock_guard guard(lock);
        return counter;
    }

    // (window id, frame id) of what the main thread would take now.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> take()
    {
        std::vector<std::pair<std::uint32_t, std::uint64_t>> taken;
        for (const auto& [window, frame] : frames->takeAll())
            taken.emplace_back(window, frame.header.frameID);
        return taken;
    }

    using Taken = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

    std::shared_ptr<ControlChannel> agent;
    std::shared_ptr<AgentLink> link;
    std::unique_ptr<NewestFrames> frames;
    // Starts at 1,000,000,000,000 ns, that is 1000 s.
    std::atomic<std::int64_t> clock{1'000'000'000'000};
    std::mutex lock;
    std::condition_variable changed;
    int wakes = 0;
    int events = 0;
    int markers = 0;
    int keyframeRequests = 0;
};

TEST_F(NewestFramesTest, KeepsTheNewestFrameOfEachOpenStreamAndWakesOncePerDrain)
{
    frames->open(1, 101);
    frames->open(2, 102);
    send(9, 1); // a stream that feeds no window
    send(1, 2);
    send(1, 3);
    send(2, 4);
    flush();
    // Frames 2, 3 and 4 arrived before any drain, so one wake covers them; the stream-9 frame
    // neither wakes nor appears.
    EXPECT_EQ(count(wakes), 1);
    EXPECT_EQ(take(), (Taken{{101, 3}, {102, 4}}));

    send(1, 5);
    // Frame 5 may already be waiting when close runs; either way it is not taken.
    frames->close(1);
    send(1, 6);
    send(2, 7);
    flush();
    // Stream 2's new frame asks for a second drain.
    EXPECT_EQ(count(wakes), 2);
    EXPECT_EQ(take(), (Taken{{102, 7}})) << "a closed stream's frames are dropped";
    EXPECT_EQ(take(), Taken{});
}

TEST_F(NewestFramesTest, DecodeErrorsAskForOneKeyFrameEveryHalfSecond)
{
    frames->open(1, 101);
    const auto errors = [&](int count) {
        for (int error = 0; error < count; ++error)
            send(1, 100 + error, VideoCodec::h264);
        flush();
    };
    errors(3);
    EXPECT_EQ(count(keyframeRequests), 1);
    // 499 ms after the first request is still inside the limit; 1 ms more reaches 500 ms, and the
    // next error is granted.
    clock += 499'000'000;
    errors(1);
    EXPECT_EQ(count(keyframeRequests), 1);
    clock += 1'000'000;
    errors(1);
    EXPECT_EQ(count(keyframeRequests), 2);

    // After shutdown, decode errors make no request even once the interval has passed.
    frames->shutdown();
    clock += 1'000'000'000;
    errors(2);
    EXPECT_EQ(count(keyframeRequests), 2) << "no requests after shutdown";
}

} // namespace
} // namespace amb
