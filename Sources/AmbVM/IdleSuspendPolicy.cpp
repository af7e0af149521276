/*
 * Tracks the last activity and the open-window count and decides suspension from them.
 * shouldSuspend() is true only when the rule is on, no window is open, and at least idleMinutes ×
 * 60 seconds have passed since the last activity.
 */
#include "AmbVM/IdleSuspendPolicy.h"

#include <algorithm>
#include <chrono>

namespace amb {

void IdleSuspendPolicy::setOpenWindows(std::int64_t count, Timestamp at)
{
    if (count != openWindows_)
        lastActivity_ = at;
    openWindows_ = std::max<std::int64_t>(count, 0);
}

bool IdleSuspendPolicy::shouldSuspend(Timestamp now) const
{
    if (idleMinutes <= 0 || openWindows_ != 0)
        return false;
    // A clock set back makes elapsed negative, which stays below any positive threshold.
    const double elapsed = std::chrono::duration<double>(now - lastActivity_).count();
    return elapsed >= static_cast<double>(idleMinutes) * 60.0;
}

} // namespace amb
