/*
 * Tests that KeyframeLimiter grants a key-frame request per stream at most once in each half
 * second after its last grant, and that this holds with concurrent callers.
 */
#include "Ambrel/Windows/Frames/KeyframeLimiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace amb {
namespace {

using namespace std::chrono_literals;

TEST(KeyframeLimiter, GrantsOneRequestPerStreamEveryHalfSecond)
{
    struct Case {
        std::uint32_t stream;
        std::chrono::nanoseconds at;
        bool granted;
    };
    // Stream 2 is granted at 1200 ms and again at 1700 ms, exactly 500 ms later, so the interval
    // is inclusive. The refusals in between do not move the window.
    const std::vector<Case> cases = {
        {1, 1000ms, true},
        {1, 1100ms, false},
        {1, 1499ms, false},  // three errors within 0.5 s: one request
        {2, 1200ms, true},   // another stream is limited on its own
        {1, 1500ms, true},   // 0.5 s after the granted one
        {1, 1999ms, false},
        {2, 1600ms, false},
        {2, 1700ms, true},
    };
    KeyframeLimiter limiter;
    for (const auto& c : cases)
        EXPECT_EQ(limiter.shouldRequest(c.stream, c.at), c.granted)
            << "stream " << c.stream << " at " << c.at.count() << " ns";
}

TEST(KeyframeLimiter, ReadersOfManyThreadsGetOneGrantAtATime)
{
    KeyframeLimiter limiter;
    std::atomic<int> granted = 0;
    std::vector<std::thread> readers;
    // Four threads make 4000 calls at one instant; a single grant shows the check and the update
    // act as one step.
    for (int thread = 0; thread < 4; ++thread)
        readers.emplace_back([&] {
            for (int error = 0; error < 1000; ++error)
                granted += limiter.shouldRequest(3, 10s);
        });
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(granted.load(), 1);
}

} // namespace
} // namespace amb
