#pragma once

#include "AmbCore/Json/IsoDate.h"
#include "Ambrel/Session/UseClocks.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace amb {

class LauncherProcess;

// The guest apps launched from the host and not yet found ended, by guest pid: each one's bundle id and
// launcher, when it was last launched or activated, and its use clock; and when each bundle's launch request
// went out. Plain state: callers pass the time and act on what comes back (ending launchers, reporting use).
class TrackedApps {
public:
    using Uptime = std::chrono::steady_clock::time_point;

    struct Entry {
        std::string bundleID;
        std::shared_ptr<LauncherProcess> shim;
    };
    // An app whose tracking ended: its launcher is to be ended, its use reported when it had a clock.
    struct Ended {
        std::int32_t pid;
        std::string bundleID;
        std::shared_ptr<LauncherProcess> shim;
        std::optional<double> seconds;
    };
    struct Use {
        std::string bundleID;
        std::int64_t seconds;
    };
    struct FirstWindow {
        std::string bundleID;
        std::int64_t ms;
    };

    bool empty() const { return entries_.empty(); }
    const Entry* find(std::int32_t pid) const;
    // The first pid that carries the bundle id.
    std::optional<std::int32_t> pidOf(const std::string& bundleID) const;
    std::set<std::int32_t> pids() const;
    // The bundle ids of all entries, as published.
    const std::set<std::string>& bundleIDs() const { return bundleIDs_; }
    // Whether the bundle ids changed since the last call.
    bool takeBundleIDsChanged() { return std::exchange(bundleIDsChanged_, false); }

    // A launch yielded `pid`: its entry becomes (bundle id, `shim`, or the launcher it had), its use clock
    // starts unless it runs already, and it counts as launched at `now`. Returns a launcher that another
    // process replaced, for the caller to end.
    std::shared_ptr<LauncherProcess> track(std::int32_t pid, const std::string& bundleID,
                                           std::shared_ptr<LauncherProcess> shim, Uptime uptime, Timestamp now);
    void activated(std::int32_t pid, Timestamp now) { recentLaunches_[pid] = now; }
    // Less than 30 s since its last launch or activation.
    bool launchedRecently(std::int32_t pid, Timestamp now) const;
    // The launcher of that host pid ended: the first entry with it loses it; returns that entry's pid.
    std::optional<std::int32_t> launcherEnded(pid_t hostPid);
    // Ends the tracking of one app, or of all (its launch time and use clock with it).
    std::optional<Ended> end(std::int32_t pid, Uptime uptime);
    std::vector<Ended> endAll(Uptime uptime);

    void requestSent(const std::string& bundleID, Uptime uptime) { launchStarted_[bundleID] = uptime; }
    void launchFailed(const std::string& bundleID) { launchStarted_.erase(bundleID); }
    // The first frame of a window of `pid`: milliseconds since its bundle's launch request, once per request.
    std::optional<FirstWindow> firstFrame(std::int32_t pid, Uptime uptime);

    void pauseClocks(Uptime uptime) { useClocks_.pauseAll(uptime); }
    void resumeClocks(Uptime uptime) { useClocks_.resume(pids(), uptime); }
    // Apps that reached ten minutes of use since their clock started, each once, with their whole seconds.
    std::vector<Use> reachedTenMinutes(Uptime uptime);

private:
    void republish();

    std::map<std::int32_t, Entry> entries_;
    std::map<std::int32_t, Timestamp> recentLaunches_;
    std::map<std::string, Uptime> launchStarted_;
    UseClocks useClocks_;
    std::set<std::string> bundleIDs_;
    bool bundleIDsChanged_ = false;
};

} // namespace amb
