#include "AmbCore/Support/WatchedProcess.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace amb {

bool WatchedProcess::hasEnded() const
{
    pollfd ended {descriptor_.get(), POLLIN, 0};
    return ::poll(&ended, 1, 0) > 0;
}

bool WatchedProcess::signal(int number) const
{
    return ::syscall(SYS_pidfd_send_signal, descriptor_.get(), number, nullptr, 0) == 0;
}

bool WatchedProcess::sameProcess(const WatchedProcess& other) const
{
    // Only one living process holds a pid, so two live holders of it hold the same one. A pid whose first
    // holder ended and that another process took is told apart by the ended one; two ended holders may be two
    // processes, but neither can be signalled or end again.
    return pid_ == other.pid_ && hasEnded() == other.hasEnded();
}

namespace ProcessRunner {

std::optional<WatchedProcess> watch(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    UniqueFd descriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!descriptor)
        return std::nullopt;
    return WatchedProcess(pid, std::move(descriptor));
}

} // namespace ProcessRunner
} // namespace amb
