#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

namespace amb {

// Keeps decode errors from flooding the agent with key-frame requests: at most one request per stream every
// half second. Any thread; the caller reads the clock before asking, so the lock covers only the table.
class KeyframeLimiter {
public:
    static constexpr std::chrono::nanoseconds interval = std::chrono::milliseconds(500);

    // True when no request of the stream was granted in the `interval` before `now` (monotonic time);
    // a granted request is remembered for the stream.
    bool shouldRequest(std::uint32_t streamID, std::chrono::nanoseconds now);

private:
    std::mutex lock_;
    std::map<std::uint32_t, std::chrono::nanoseconds> last_;
};

} // namespace amb
