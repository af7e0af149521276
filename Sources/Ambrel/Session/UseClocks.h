#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace amb {

// How long each launched guest app was in use while the guest ran, on the uptime clock. A clock pauses while
// the guest sleeps and goes on at the next link; it exists from the first tracked launch until the app ends.
class UseClocks {
public:
    using Uptime = std::chrono::steady_clock::time_point;

    // Only a pid without a clock gets a new one.
    void start(std::int32_t pid, Uptime now);
    void pauseAll(Uptime now);
    // Restarts the stretch of every paused clock among `pids`.
    void resume(const std::set<std::int32_t>& pids, Uptime now);
    bool has(std::int32_t pid) const { return counted_.count(pid) != 0; }
    bool running(std::int32_t pid) const { return since_.count(pid) != 0; }
    double seconds(std::int32_t pid, Uptime now) const;
    // Pids that reached `threshold` seconds and were not yet reported; each is marked as reported.
    std::set<std::int32_t> takeNewlyReached(double threshold, Uptime now);
    // Removes the clock and its mark; returns its seconds when it had one.
    std::optional<double> end(std::int32_t pid, Uptime now);

private:
    std::map<std::int32_t, double> counted_;
    std::map<std::int32_t, Uptime> since_;
    std::set<std::int32_t> reported_;
};

} // namespace amb
