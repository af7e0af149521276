/*
 * Runs a child to its end while draining its output and error pipes together through poll, so a
 * full pipe does not stall it. One deadline covers both the reading and the final wait. spawn only
 * constructs a ChildProcess.
 */
#include "AmbCore/Support/ProcessRunner.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace amb::ProcessRunner {

ChildProcess spawn(const SpawnOptions& options)
{
    return ChildProcess(options);
}

ProcessResult run(SpawnOptions options, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    options.output = ChildStream::pipe;
    options.errors = ChildStream::pipe;
    // The time-out is clamped to between zero and one year, so adding it to now stays in range. A
    // zero or negative time-out ends at the first check of the loop, with timedOut set.
    const auto deadline = Clock::now() + std::clamp(timeout, std::chrono::milliseconds(0),
                                                    std::chrono::milliseconds(std::chrono::hours(24 * 365)));
    ChildProcess child(options);
    const UniqueFd output = child.takeOutput();
    const UniqueFd errors = child.takeErrors();

    ProcessResult result;
    pollfd watched[2] = {{output.get(), POLLIN, 0}, {errors.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        // Each wait is capped at one minute to fit poll's int milliseconds. On EINTR, ready is
        // negative, so no slot is read and the loop recomputes the time left.
        const int ready = ::poll(watched, 2, int(std::min<long long>(left, 60'000)));
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (watched[i].fd < 0 || !(watched[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char chunk[4096];
            const ssize_t count = ::read(watched[i].fd, chunk, sizeof chunk);
            if (count > 0) {
                sinks[i]->append(chunk, size_t(count));
            } else if (count == 0 || errno != EINTR) {
                watched[i].fd = -1;
                --open;
            }
        }
    }
    if (result.timedOut) {
        result.status = child.stop();
        return result;
    }
    // Both streams ended; the child normally ends with them, and is stopped if it lingers past the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (auto status = child.waitFor(left)) {
        result.status = *status;
    } else {
        result.timedOut = true;
        result.status = child.stop();
    }
    return result;
}

} // namespace amb::ProcessRunner
