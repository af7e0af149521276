/*
 * Tests FrameSlots, which holds the newest decoded frame of each mapped stream between a reader
 * thread and the main thread. In these tests, put returns true for the first accepted put after a
 * takeAll, telling the caller to schedule a drain. takeAll returns (window, frame) pairs and
 * empties the slots. map and unmap tie a stream ID to a window ID, and puts for unmapped streams
 * are dropped.
 */
#include "Ambrel/Windows/Frames/FrameSlots.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace amb {
namespace {

// A 2×2 pixel buffer is enough for a frame holding pixels; only the IDs matter here.
DecodedFrame frame(std::uint32_t stream, std::uint64_t id)
{
    DecodedFrame decoded;
    decoded.header.streamID = stream;
    decoded.header.frameID = id;
    decoded.pixelBuffer = std::make_shared<PixelBuffer>(2, 2, 0);
    return decoded;
}

TEST(FrameSlots, TenPutsBeforeADrainScheduleOneDrainThatShowsTheTenth)
{
    FrameSlots slots;
    slots.map(7, 1007);
    int drains = 0;
    std::thread reader([&] {
        for (std::uint64_t id = 1; id <= 10; ++id)
            drains += slots.put(frame(7, id));
    });
    reader.join();
    // Only the first of the ten puts asks for a drain; the nine others replace the waiting frame.
    EXPECT_EQ(drains, 1);
    const auto taken = slots.takeAll();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].first, 1007u);
    EXPECT_EQ(taken[0].second.header.frameID, 10u);
    EXPECT_TRUE(slots.takeAll().empty());
}

TEST(FrameSlots, OneDrainTakesTheFramesOfEveryStreamAndThenNextPutSchedulesAgain)
{
    FrameSlots slots;
    slots.map(1, 101);
    slots.map(2, 102);
    EXPECT_TRUE(slots.put(frame(2, 5)));
    EXPECT_FALSE(slots.put(frame(1, 6)));
    const auto taken = slots.takeAll();
    ASSERT_EQ(taken.size(), 2u);
    // Stream 1's window comes first although stream 2 was put first, so the order is not that of
    // the puts.
    EXPECT_EQ(taken[0].first, 101u);
    EXPECT_EQ(taken[1].first, 102u);
    EXPECT_TRUE(slots.put(frame(1, 7)));
}

TEST(FrameSlots, FramesOfClosedStreamsAreDropped)
{
    FrameSlots slots;
    // Never mapped: dropped, and no drain.
    EXPECT_FALSE(slots.put(frame(3, 1)));
    EXPECT_TRUE(slots.takeAll().empty());

    // Waiting when the window closes: dropped at close.
    slots.map(4, 104);
    slots.map(5, 105);
    EXPECT_TRUE(slots.put(frame(4, 1)));
    EXPECT_FALSE(slots.put(frame(5, 1)));
    // Unmapping drops the frame waiting for stream 4 and every later put for it, while the drain
    // already scheduled still delivers stream 5.
    slots.unmap(4);
    EXPECT_FALSE(slots.put(frame(4, 2)));
    const auto taken = slots.takeAll();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].first, 105u);
}

// A reader puts frames while the main thread drains whenever one is scheduled: never two drains pending, no
// frame left waiting without a drain, and the frames shown only ever grow, ending with the last one.
TEST(FrameSlots, ReaderAndMainThreadNeverLoseTheNewestFrame)
{
    FrameSlots slots;
    slots.map(9, 109);
    std::mutex mutex;
    std::condition_variable scheduled;
    // pending counts drains scheduled but not yet run; mostPending records its peak, which must
    // stay 1.
    int pending = 0;
    int mostPending = 0;
    bool readerDone = false;
    constexpr std::uint64_t count = 20'000;

    std::thread reader([&] {
        for (std::uint64_t id = 1; id <= count; ++id) {
            if (slots.put(frame(9, id))) {
                std::lock_guard guard(mutex);
                mostPending = std::max(mostPending, ++pending);
                scheduled.notify_one();
            }
        }
        std::lock_guard guard(mutex);
        readerDone = true;
        scheduled.notify_one();
    });

    std::uint64_t shown = 0;
    bool increasing = true;
    for (;;) {
        std::unique_lock lock(mutex);
        scheduled.wait(lock, [&] { return pending > 0 || readerDone; });
        // Leaves only once the reader has finished and no drain is left, so a drain asked for by
        // the last puts is still run.
        if (pending == 0 && readerDone)
            break;
        --pending;
        lock.unlock();
        for (const auto& [window, taken] : slots.takeAll()) {
            increasing = increasing && taken.header.frameID > shown;
            shown = taken.header.frameID;
        }
    }
    reader.join();
    EXPECT_EQ(mostPending, 1);
    EXPECT_TRUE(increasing);
    EXPECT_EQ(shown, count);
}

} // namespace
} // namespace amb
