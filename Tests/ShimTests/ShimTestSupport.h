#pragma once

#include "AmbCore/Migration/LaunchSocket.h"
#include "AmbCore/Migration/LaunchURL.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace amb {

inline void PrintTo(const LaunchURL& url, std::ostream* out)
{
    *out << url.text();
}

} // namespace amb

namespace amb::test {

// Waits for one launch URL on `listener` while the Qt event loop keeps running; nothing after `limit`.
std::optional<LaunchSocket::Request> receive(LaunchSocket::Listener& listener,
                                             std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs the Qt event loop until `done` is true or `limit` has passed; answers `done()`.
bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A child process, killed and reaped at the end of the scope unless it ended before.
class Spawned {
public:
    Spawned(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment);
    ~Spawned();
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code once it ended within `limit`; nothing when it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

} // namespace amb::test
