/*
 * Keeps per-pid records of launched guest apps in ordered maps, and derives from them the
 * bundle-id set, launch timings and use reports. Only `track` and `end` add or remove entries, and
 * each calls `republish`, which raises the change flag only when the set of bundle ids differs.
 * Recent-launch stamps and use clocks are keyed by pid and dropped with the entry. Launch-request
 * times are keyed by bundle id and used up by the first frame or by a failed launch.
 */
#include "Ambrel/Session/TrackedApps.h"

#include "Ambrel/Session/LauncherProcess.h"

namespace amb {

namespace {
constexpr auto recentLaunch = std::chrono::seconds(30);
constexpr double tenMinutes = 600.0;
} // namespace

const TrackedApps::Entry* TrackedApps::find(std::int32_t pid) const
{
    const auto entry = entries_.find(pid);
    return entry == entries_.end() ? nullptr : &entry->second;
}

std::optional<std::int32_t> TrackedApps::pidOf(const std::string& bundleID) const
{
    // Map order makes the lowest matching pid win when two entries share a bundle id.
    for (const auto& [pid, entry] : entries_)
        if (entry.bundleID == bundleID)
            return pid;
    return std::nullopt;
}

std::set<std::int32_t> TrackedApps::pids() const
{
    std::set<std::int32_t> pids;
    for (const auto& [pid, entry] : entries_)
        pids.insert(pid);
    return pids;
}

std::shared_ptr<LauncherProcess> TrackedApps::track(std::int32_t pid, const std::string& bundleID,
                                                    std::shared_ptr<LauncherProcess> shim, Uptime uptime,
                                                    Timestamp now)
{
    // Inserts an empty entry for a new pid, whose launcher is then null.
    auto& entry = entries_[pid];
    // A launch with no launcher of its own keeps the one the entry already had.
    if (!shim)
        shim = entry.shim;
    // A launcher replaced by another would otherwise go on running with nothing to end it. A second request
    // of the same launcher comes as another object of the same process, which is no replacement.
    std::shared_ptr<LauncherProcess> replaced;
    if (entry.shim && !entry.shim->sameProcess(*shim))
        replaced = entry.shim;
    entry = Entry {bundleID, std::move(shim)};
    republish();
    // `start` ignores a pid that already has a clock, so a relaunch does not reset its use time.
    useClocks_.start(pid, uptime);
    recentLaunches_[pid] = now;
    return replaced;
}

bool TrackedApps::launchedRecently(std::int32_t pid, Timestamp now) const
{
    const auto launched = recentLaunches_.find(pid);
    // For example, launched at 12:00:00 counts as recent at 12:00:29 and no longer at 12:00:30.
    return launched != recentLaunches_.end() && now - launched->second < recentLaunch;
}

std::optional<std::int32_t> TrackedApps::launcherEnded(pid_t hostPid)
{
    for (auto& [pid, entry] : entries_) {
        // A linear scan; only the first entry with that launcher loses it.
        if (entry.shim && entry.shim->pid() == hostPid) {
            entry.shim.reset();
            return pid;
        }
    }
    return std::nullopt;
}

std::optional<TrackedApps::Ended> TrackedApps::end(std::int32_t pid, Uptime uptime)
{
    auto entry = entries_.find(pid);
    if (entry == entries_.end())
        return std::nullopt;
    // The launcher is handed back so the caller can end it; the clock's seconds are empty when the
    // pid had no clock.
    Ended ended {pid, entry->second.bundleID, entry->second.shim, useClocks_.end(pid, uptime)};
    entries_.erase(entry);
    recentLaunches_.erase(pid);
    republish();
    return ended;
}

std::vector<TrackedApps::Ended> TrackedApps::endAll(Uptime uptime)
{
    std::vector<Ended> ended;
    // Iterates a copy of the pids because `end` erases entries; each pid still exists, so
    // dereferencing is sound.
    for (const auto pid : pids())
        ended.push_back(*end(pid, uptime));
    // Also drops stamps that `activated` set for pids that never had an entry.
    recentLaunches_.clear();
    return ended;
}

std::optional<TrackedApps::FirstWindow> TrackedApps::firstFrame(std::int32_t pid, Uptime uptime)
{
    const auto entry = entries_.find(pid);
    if (entry == entries_.end())
        return std::nullopt;
    const auto started = launchStarted_.find(entry->second.bundleID);
    if (started == launchStarted_.end())
        return std::nullopt;
    // For example, a request at uptime t and a frame at t + 1234.7 ms give 1234, because the cast
    // truncates.
    const auto span = std::chrono::duration<double, std::milli>(uptime - started->second);
    // Erased so that later frames of the same request report nothing.
    launchStarted_.erase(started);
    return FirstWindow {entry->second.bundleID, static_cast<std::int64_t>(span.count())};
}

std::vector<TrackedApps::Use> TrackedApps::reachedTenMinutes(Uptime uptime)
{
    std::vector<Use> uses;
    for (const auto pid : useClocks_.takeNewlyReached(tenMinutes, uptime))
        if (const auto* entry = find(pid))
            uses.push_back({entry->bundleID, static_cast<std::int64_t>(useClocks_.seconds(pid, uptime))});
    return uses;
}

void TrackedApps::republish()
{
    std::set<std::string> ids;
    for (const auto& [pid, entry] : entries_)
        ids.insert(entry.bundleID);
    // The same set leaves the flag as it was, so callers see a change only when the ids actually
    // differ.
    if (ids == bundleIDs_)
        return;
    bundleIDs_ = std::move(ids);
    bundleIDsChanged_ = true;
}

} // namespace amb
