#pragma once

#include <algorithm>
#include <chrono>

namespace amb {

// The longest wait anything takes: a negative time-out counts as 0 and a longer one as this, so that a
// deadline never overflows the clock and a time-out always has a printable size.
inline constexpr std::chrono::milliseconds longestTimeout = std::chrono::hours(24 * 365);

inline std::chrono::milliseconds boundedTimeout(std::chrono::milliseconds timeout)
{
    return std::clamp(timeout, std::chrono::milliseconds(0), longestTimeout);
}

// `timeout` from now on the steady clock, bounded as above.
inline std::chrono::steady_clock::time_point deadlineAfter(std::chrono::milliseconds timeout)
{
    return std::chrono::steady_clock::now() + boundedTimeout(timeout);
}

} // namespace amb
