#pragma once

#include "AmbCore/Support/UniqueFd.h"

#include <optional>
#include <sys/types.h>

namespace amb {

// A process that is not our child (a launcher the desktop started, an app another program started), held
// through a pidfd taken when it is found: a signal sent through it never reaches a stranger that took over a
// reused pid, and its end can be noticed even when it came before anyone asked. Its parent reaps it, so
// there is no exit status here. Any thread may call any member.
class WatchedProcess {
public:
    pid_t pid() const { return pid_; }
    // Turns readable once the process has ended, for a poll or an event loop's notifier; stays ours.
    int descriptor() const { return descriptor_.get(); }
    bool hasEnded() const;
    // False when the process has already ended.
    bool signal(int number) const;
    // Whether both hold the very same process, not just the same pid.
    bool sameProcess(const WatchedProcess& other) const;

    WatchedProcess(pid_t pid, UniqueFd descriptor) : pid_(pid), descriptor_(std::move(descriptor)) {}

private:
    pid_t pid_;
    UniqueFd descriptor_;
};

namespace ProcessRunner {

// Starts watching a process that is not our child; nothing when no process has that pid.
std::optional<WatchedProcess> watch(pid_t pid);

} // namespace ProcessRunner
} // namespace amb
