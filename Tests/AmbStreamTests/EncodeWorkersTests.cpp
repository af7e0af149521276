/*
 * Drives a shared EncodeWorkers pool through StreamSender with a fake encoder that can be held at
 * a gate. The fake records each time stamp it begins and each header that is written, so the tests
 * can keep a worker busy and submit frames while it waits. They then check which frames were
 * replaced, numbered, sent or dropped. waitForIdle keeps every worker busy with marker jobs until
 * all have run, so the pool has finished earlier work before a test reads its counters.
 */
#include "AmbStream/Codec/PixelBuffers.h"
#include "AmbStream/Pipeline/EncodeWorkers.h"
#include "AmbStream/Pipeline/StreamSender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace amb {
namespace {

using namespace std::chrono_literals;
constexpr auto patience = 10s;

// One stream's encoder and wire at once: records the time stamps it encodes and writes, and holds every encode
// while its gate is shut.
class Stream {
public:
    explicit Stream(std::shared_ptr<EncodeWorkers> workers, bool gateOpen = true) : gateOpen_(gateOpen)
    {
        // The sender writes into written_ and builds its encoder through the factory below, so
        // both sides record into this Stream under lock_.
        sender = StreamSender::create(
            1, VideoCodec::rawBGRA, 60,
            [this](const EncodedFrame& frame) {
                std::lock_guard guard(lock_);
                written_.push_back(frame.header);
                changed_.notify_all();
            },
            [this](VideoCodec, int, int, int) { return std::make_shared<Encoder>(*this); }, std::move(workers));
    }

    void submit(std::uint64_t timestampNs) { sender->submit(PixelBuffers::make(8, 8), 1, 1, 0, timestampNs); }

    void openGate()
    {
        std::lock_guard guard(lock_);
        gateOpen_ = true;
        changed_.notify_all();
    }

    // Waits until an encode of the time stamp has begun.
    bool waitEncoding(std::uint64_t timestampNs)
    {
        std::unique_lock guard(lock_);
        // Returns false if patience (10 s) runs out before the time stamp shows up.
        return changed_.wait_for(guard, patience, [&] { return std::count(begun_.begin(), begun_.end(), timestampNs) > 0; });
    }

    // Waits until the frame of the time stamp was written, then gives every written header.
    std::vector<VideoFrameHeader> waitWritten(std::uint64_t timestampNs)
    {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, patience, [&] {
            return std::any_of(written_.begin(), written_.end(),
                               [&](const auto& header) { return header.guestTimestampNs == timestampNs; });
        });
        // The headers are returned even after a timeout, so callers check the contents themselves.
        return written_;
    }

    std::vector<std::uint64_t> begun()
    {
        std::lock_guard guard(lock_);
        return begun_;
    }

    std::shared_ptr<StreamSender> sender;

private:
    class Encoder final : public VideoEncoder {
    public:
        explicit Encoder(Stream& stream) : stream_(stream) {}
        VideoCodec codec() const override { return VideoCodec::rawBGRA; }
        void encode(const PixelBufferRef& buffer, const FrameInfo& info, Output output) override
        {
            {
                std::unique_lock guard(stream_.lock_);
                stream_.begun_.push_back(info.timestampNs);
                stream_.changed_.notify_all();
                stream_.changed_.wait(guard, [&] { return stream_.gateOpen_; });
            }
            // The payload is empty; only the header matters to these tests.
            output({frameHeader(info, VideoCodec::rawBGRA, buffer->width(), buffer->height()), {}});
        }
        void requestKeyframe() override {}
        void invalidate() override {}

    private:
        Stream& stream_;
    };

    std::mutex lock_;
    std::condition_variable changed_;
    bool gateOpen_;
    std::vector<std::uint64_t> begun_;
    std::vector<VideoFrameHeader> written_;
};

// Returns once every job queued so far has ended: one marker per worker, each held until all have begun.
void waitForIdle(EncodeWorkers& workers)
{
    std::mutex lock;
    std::condition_variable changed;
    std::size_t begun = 0, ended = 0;
    // Each marker blocks until all have begun, so no worker can take two of them, and all count()
    // workers must run them at the same time.
    for (std::size_t i = 0; i < workers.count(); ++i)
        workers.post([&] {
            std::unique_lock guard(lock);
            ++begun;
            changed.notify_all();
            changed.wait(guard, [&] { return begun == workers.count(); });
            ++ended;
            changed.notify_all();
        });
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, patience, [&] { return ended == workers.count(); }));
}

TEST(EncodeWorkers, NewestFrameReplacesTheWaitingOne)
{
    const auto workers = std::make_shared<EncodeWorkers>(1);
    Stream stream(workers, false);
    stream.submit(1);
    ASSERT_TRUE(stream.waitEncoding(1));
    // While frame 1 is held, 2 replaces nothing, 3 replaces 2 and 4 replaces 3, so the stream
    // counts two replaced frames and only 4 is encoded next.
    for (std::uint64_t stamp : {2, 3, 4})
        stream.submit(stamp);
    stream.openGate();
    const auto written = stream.waitWritten(4);
    waitForIdle(*workers);
    EXPECT_EQ(stream.begun(), (std::vector<std::uint64_t>{1, 4}));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].frameID, 1u);
    EXPECT_EQ(written[1].frameID, 2u); // replaced frames use up no number
    EXPECT_EQ(stream.sender->framesReplaced(), 2u);
    EXPECT_EQ(stream.sender->sendErrors(), 0u);
}

TEST(EncodeWorkers, OneStuckStreamDoesNotHoldBackAnother)
{
    const auto workers = std::make_shared<EncodeWorkers>(2);
    // With two workers, the held stream ties up one while the moving stream uses the other.
    Stream stuck(workers, false), moving(workers);
    stuck.submit(1);
    ASSERT_TRUE(stuck.waitEncoding(1));
    for (std::uint64_t stamp = 1; stamp <= 20; ++stamp)
        moving.submit(stamp);
    const auto written = moving.waitWritten(20);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back().guestTimestampNs, 20u);
    stuck.openGate();
    EXPECT_EQ(stuck.waitWritten(1).size(), 1u);
    waitForIdle(*workers);
}

// Several streams fed from threads of their own onto fewer workers: each stream's frames leave in the order they
// came, numbered without gaps, and the last frame of each is always encoded.
TEST(EncodeWorkers, EachStreamStaysInOrderAndEndsWithItsNewestFrame)
{
    const auto workers = std::make_shared<EncodeWorkers>(3);
    std::vector<std::unique_ptr<Stream>> streams;
    for (int i = 0; i < 5; ++i)
        streams.push_back(std::make_unique<Stream>(workers));
    constexpr std::uint64_t frames = 300;
    std::vector<std::thread> feeders;
    for (auto& stream : streams)
        feeders.emplace_back([&stream] {
            for (std::uint64_t stamp = 1; stamp <= frames; ++stamp)
                stream->submit(stamp);
        });
    for (auto& feeder : feeders)
        feeder.join();
    for (auto& stream : streams) {
        const auto written = stream->waitWritten(frames);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back().guestTimestampNs, frames);
        for (std::size_t i = 1; i < written.size(); ++i) {
            EXPECT_LT(written[i - 1].guestTimestampNs, written[i].guestTimestampNs);
            EXPECT_EQ(written[i].frameID, written[i - 1].frameID + 1);
        }
        // Every submitted frame is either written or replaced, so the two counts add up to 300.
        EXPECT_EQ(written.size() + stream->sender->framesReplaced(), frames);
    }
    waitForIdle(*workers);
}

TEST(EncodeWorkers, StopDuringAnEncodeDropsTheWaitingFrame)
{
    const auto workers = std::make_shared<EncodeWorkers>(1);
    Stream stream(workers, false);
    stream.submit(1);
    ASSERT_TRUE(stream.waitEncoding(1));
    stream.submit(2);
    // Frame 2 is waiting at this point and is dropped, and frame 3 comes after stop, so neither is
    // encoded.
    stream.sender->stop(); // returns while the encode of frame 1 is held
    stream.submit(3);
    stream.openGate();
    waitForIdle(*workers);
    EXPECT_EQ(stream.begun(), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(stream.sender->framesSent(), 1u); // the frame in the encoder still goes out
    EXPECT_EQ(stream.sender->sendErrors(), 0u);
}

TEST(EncodeWorkers, MayBeReleasedByItsOwnJob)
{
    auto workers = std::make_shared<EncodeWorkers>(2);
    std::mutex lock;
    std::condition_variable changed;
    bool ownerGone = false, released = false;
    // The job holds its own copy of the pointer (mutable so it can reset it), which becomes the
    // last owner once the test drops workers.
    workers->post([&, last = workers]() mutable {
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return ownerGone; });
        }
        // Dropping the last reference here destroys the pool from inside one of its own jobs. The
        // test passes if this returns and released gets set.
        last.reset(); // the pool ends here, on its own worker
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    });
    workers.reset();
    std::unique_lock guard(lock);
    ownerGone = true;
    changed.notify_all();
    EXPECT_TRUE(changed.wait_for(guard, patience, [&] { return released; }));
}

} // namespace
} // namespace amb
