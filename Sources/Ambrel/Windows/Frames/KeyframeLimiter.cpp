/*
 * Limits key-frame requests per stream by the time of that stream's last granted request.
 */
#include "Ambrel/Windows/Frames/KeyframeLimiter.h"

namespace amb {

bool KeyframeLimiter::shouldRequest(std::uint32_t streamID, std::chrono::nanoseconds now)
{
    std::lock_guard guard(lock_);
    const auto granted = last_.find(streamID);
    // Refusals leave the time unchanged: granted at 1.0 s, a request at 1.3 s is refused and one
    // at 1.5 s granted.
    if (granted != last_.end() && now - granted->second < interval)
        return false;
    last_[streamID] = now;
    return true;
}

} // namespace amb
