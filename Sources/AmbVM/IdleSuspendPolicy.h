#pragma once

#include "AmbCore/Json/IsoDate.h"

#include <cstdint>

namespace amb {

// When to suspend an idle guest: after `idleMinutes` without activity while no mirrored window is open.
// The guest session owns one, feeds it with activity and the window count, and asks it on its timer.
class IdleSuspendPolicy {
public:
    IdleSuspendPolicy(std::int64_t idleMinutes, Timestamp now) : idleMinutes(idleMinutes), lastActivity_(now) {}

    // 0 or less switches the rule off.
    std::int64_t idleMinutes;

    Timestamp lastActivity() const { return lastActivity_; }
    std::int64_t openWindows() const { return openWindows_; }

    void noteActivity(Timestamp at) { lastActivity_ = at; }
    // A change of the count is activity in itself; a negative count is taken as 0.
    void setOpenWindows(std::int64_t count, Timestamp at);
    // A clock set back (last activity in the future) never suspends.
    bool shouldSuspend(Timestamp now) const;

    bool operator==(const IdleSuspendPolicy&) const = default;

private:
    Timestamp lastActivity_;
    std::int64_t openWindows_ = 0;
};

} // namespace amb
