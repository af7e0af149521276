#include "AmbStream/Codec/PixelBuffers.h"
#include "AmbStream/Measure/ProbeMeasurement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

using amb::PixelBufferRef;
using amb::ProbeMeasurement;

namespace {

void paint(amb::PixelBuffer& buffer, int x0, int y0, int size, std::uint32_t color)
{
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x)
            std::memcpy(buffer.row(y) + 4 * x, &color, 4);
}

// A 640 × 400 pattern frame at scale 1: the square and the counter cells; nothing drawn is unreadable.
PixelBufferRef frame(std::optional<std::uint64_t> counter, std::optional<bool> white)
{
    auto buffer = amb::PixelBuffers::make(640, 400);
    paint(*buffer, 0, 0, 400, 0xFF303030);
    if (white)
        paint(*buffer, 40, 40, 64, *white ? 0xFFFFFFFF : 0xFF000000);
    if (counter)
        for (int i = 0; i < 16; ++i)
            paint(*buffer, 40 + 16 * i, 140, 16, (*counter >> i) & 1 ? 0xFFFFFFFF : 0xFF000000);
    return buffer;
}

// Too small to hold the square or the counter: both read as nothing.
PixelBufferRef tiny()
{
    return amb::PixelBuffers::make(20, 20);
}

} // namespace

TEST(ProbeMeasurement, CountsFramesAndGapsInTheCounter)
{
    struct Case {
        std::vector<std::optional<std::uint64_t>> counters; // nothing: an unreadable frame
        std::uint64_t dropped;
    };
    const Case cases[] = {
        {{10, 11, 14}, 2},
        {{65535, 0}, 0},
        {{10, 10}, 0},
        {{100, 40, 41}, 0},   // backwards: no drop, the next is compared with 40
        {{100, 40, 43}, 2},
        {{5, std::nullopt, 6}, 0},
        {{65534, 1}, 2},
    };
    for (const Case& c : cases) {
        ProbeMeasurement probe(0);
        for (const auto& counter : c.counters)
            probe.onFrame(counter ? *frame(counter, false) : *tiny(), 1.0);
        EXPECT_EQ(probe.snapshot(), (ProbeMeasurement::Snapshot{c.counters.size(), c.dropped}));
        EXPECT_EQ(probe.frames(), c.counters.size());
        EXPECT_EQ(probe.dropped(), c.dropped);
    }
}

TEST(ProbeMeasurement, MeasureCompletesOnTheFirstFrameOfTheWantedColour)
{
    ProbeMeasurement probe(0);
    const auto black = frame(1, false), white = frame(2, true);
    probe.onFrame(*white, 1.0); // the colour before the measurement does not count
    // Frames start only once the measurement has sent its key, however slow the machine.
    std::thread frames;
    bool sent = false;
    const auto latency = probe.measure(true, std::chrono::seconds(5), [&] {
        sent = true;
        frames = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            probe.onFrame(*black, 1.0);  // other colour
            probe.onFrame(*tiny(), 1.0); // unreadable
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            probe.onFrame(*white, 1.0);
        });
    });
    frames.join();
    EXPECT_TRUE(sent);
    ASSERT_TRUE(latency);
    EXPECT_GE(*latency, 30.0);
    EXPECT_LT(*latency, 5000.0);
}

TEST(ProbeMeasurement, TimeOutGivesNothingAndLateFramesChangeNothing)
{
    ProbeMeasurement probe(0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe.measure(true, std::chrono::milliseconds(200), [] {}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    probe.onFrame(*frame(1, true), 1.0);
    EXPECT_EQ(probe.frames(), 1u);

    // A failing send reaches the caller at once.
    EXPECT_THROW(probe.measure(false, std::chrono::seconds(5), [] { throw std::runtime_error("send failed"); }), std::runtime_error);
}
