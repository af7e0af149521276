/*
 * Counts use time per pid as a banked total in `counted_` plus an open stretch in `since_`. A
 * clock exists while `counted_` holds the pid, and it runs while `since_` holds it. Pausing banks
 * every open stretch, and `seconds` adds any open stretch to the bank.
 */
#include "Ambrel/Session/UseClocks.h"

namespace amb {

namespace {
double secondsBetween(UseClocks::Uptime from, UseClocks::Uptime to)
{
    return std::chrono::duration<double>(to - from).count();
}
} // namespace

void UseClocks::start(std::int32_t pid, Uptime now)
{
    // Restarting an existing clock would lose its banked time.
    if (has(pid))
        return;
    counted_[pid] = 0;
    since_[pid] = now;
}

void UseClocks::pauseAll(Uptime now)
{
    for (const auto& [pid, since] : since_)
        counted_[pid] += secondsBetween(since, now);
    // After this, no clock runs until `resume`.
    since_.clear();
}

void UseClocks::resume(const std::set<std::int32_t>& pids, Uptime now)
{
    for (const auto pid : pids)
        if (has(pid) && !running(pid))
            since_[pid] = now;
}

double UseClocks::seconds(std::int32_t pid, Uptime now) const
{
    const auto counted = counted_.find(pid);
    double total = counted == counted_.end() ? 0 : counted->second;
    if (const auto since = since_.find(pid); since != since_.end())
        total += secondsBetween(since->second, now);
    return total;
}

std::set<std::int32_t> UseClocks::takeNewlyReached(double threshold, Uptime now)
{
    std::set<std::int32_t> reached;
    for (const auto& [pid, counted] : counted_) {
        // For example, with a threshold of 600, 580 banked seconds plus a 25 s open stretch give
        // 605, which is reported here once.
        if (reported_.count(pid) == 0 && seconds(pid, now) >= threshold) {
            reported_.insert(pid);
            reached.insert(pid);
        }
    }
    return reached;
}

std::optional<double> UseClocks::end(std::int32_t pid, Uptime now)
{
    std::optional<double> total;
    if (has(pid))
        total = seconds(pid, now);
    counted_.erase(pid);
    since_.erase(pid);
    // The mark is cleared so that a new clock for a reused pid can be reported again.
    reported_.erase(pid);
    return total;
}

} // namespace amb
