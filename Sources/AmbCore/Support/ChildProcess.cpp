/*
 * Starts a program with posix_spawn, resets the child's signal dispositions and mask, and points
 * its output and error streams at /dev/null or a pipe as asked. The child is tracked through a
 * pidfd, used both to send signals and to wait with poll and waitid. State keeps the process under
 * lock and the output pipe and line buffer under readLock. Destroying or assigning over a
 * ChildProcess stops its child, SIGTERM then SIGKILL, and reaps it.
 */
#include "AmbCore/Support/ChildProcess.h"

#include "AmbCore/Support/ExecVectors.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#ifndef P_PIDFD
// P_PIDFD lets waitid take a pidfd; it is defined here for headers that lack it.
#define P_PIDFD 3
#endif

namespace amb {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, as poll takes them (rounded up, so a wait never ends early).
int pollTimeout(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Capped at one minute so the value fits poll's int; callers loop until the real deadline. A
    // deadline already past gives 0, which makes poll a plain check.
    return int(std::clamp<long long>(left, 0, 60'000));
}

Clock::time_point deadlineIn(std::chrono::milliseconds timeout)
{
    // Far enough for any wait, near enough that the sum cannot overflow.
    const auto bounded = std::clamp(timeout, std::chrono::milliseconds(0), std::chrono::milliseconds(std::chrono::hours(24 * 365)));
    return Clock::now() + bounded;
}

// Owns the spawn attributes and file actions for one posix_spawn call.
class SpawnSetup {
public:
    // The child starts with every catchable signal back at its default and nothing blocked,
    // whatever this process ignores or masks; SIGKILL and SIGSTOP cannot be changed, so they are
    // left out of the set.
    SpawnSetup()
    {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
        sigset_t everything;
        sigfillset(&everything);
        sigdelset(&everything, SIGKILL);
        sigdelset(&everything, SIGSTOP);
        posix_spawnattr_setsigdefault(&attributes_, &everything);
        sigset_t nothing;
        sigemptyset(&nothing);
        posix_spawnattr_setsigmask(&attributes_, &nothing);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t* attributes() { return &attributes_; }
    posix_spawn_file_actions_t* actions() { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Points the child's descriptor `target` where `stream` says. For a pipe, the caller closes the write end
// once the child holds its copy.
Pipe redirect(SpawnSetup& setup, ChildStream stream, int target)
{
    if (stream == ChildStream::null)
        posix_spawn_file_actions_addopen(setup.actions(), target, "/dev/null", O_WRONLY, 0);
    if (stream != ChildStream::pipe)
        return {};
    // Both ends are close-on-exec; adddup2 makes a copy at target without that flag, so only that
    // copy of the write end reaches the child.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    posix_spawn_file_actions_adddup2(setup.actions(), ends[1], target);
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

} // namespace

std::string ExitStatus::description() const
{
    return (signalled_ ? "signal " : "exit code ") + std::to_string(value_);
}

struct ChildProcess::State {
    std::mutex lock;
    pid_t pid = -1;
    UniqueFd pidfd;
    std::optional<ExitStatus> status;
    // Guards the pipes and the line buffer, so that a reader waiting for output never holds up `lock`.
    std::mutex readLock;
    UniqueFd output;
    UniqueFd errors;
    std::string lineBuffer;

    // Collects the child when it has ended; with the lock held.
    void reap()
    {
        // Stops once a status is known, since a child can be collected only once.
        if (status || !pidfd)
            return;
        siginfo_t info {};
        int result;
        do {
            result = ::waitid(idtype_t(P_PIDFD), id_t(pidfd.get()), &info, WEXITED | WNOHANG);
        } while (result < 0 && errno == EINTR);
        if (result != 0 || info.si_pid == 0)
            return;
        // si_status holds the exit code after a normal exit and the signal number otherwise, so a
        // child killed by SIGKILL gives signalled(9).
        status = info.si_code == CLD_EXITED ? ExitStatus::exited(info.si_status) : ExitStatus::signalled(info.si_status);
    }

    std::optional<ExitStatus> waitUntil(Clock::time_point deadline)
    {
        int fd;
        {
            std::lock_guard guard(lock);
            reap();
            if (status)
                return status;
            // The lock is released before polling, so signal() and isRunning() are not held up for
            // the whole wait.
            fd = pidfd.get();
        }
        for (;;) {
            // The descriptor lives as long as this state; it turns readable when the child ends.
            pollfd watch {fd, POLLIN, 0};
            const int ready = ::poll(&watch, 1, pollTimeout(deadline));
            if (ready < 0 && errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "poll pidfd");
            std::lock_guard guard(lock);
            reap();
            // Returns the status once the child is reaped, or nothing once the deadline passes; a
            // wakeup from EINTR or from the one-minute cap loops again.
            if (status || Clock::now() >= deadline)
                return status;
        }
    }
};

ChildProcess::ChildProcess(const SpawnOptions& options) : state_(std::make_unique<State>())
{
    const ExecVectors vectors(options);

    SpawnSetup setup;
    if (!options.inheritInput)
        posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
    Pipe output = redirect(setup, options.output, 1);
    Pipe errors = redirect(setup, options.errors, 2);
    // Only the read ends are kept; the write ends close when the constructor returns, so the child
    // holds the only writer and the reader sees end of file when it exits.
    state_->output = std::move(output.read);
    state_->errors = std::move(errors.read);
    if (options.workingFolder)
        posix_spawn_file_actions_addchdir_np(setup.actions(), options.workingFolder->c_str());
    // Descriptors some library opened without close-on-exec stay here.
    posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);

    // A program name without a slash goes to posix_spawnp, which searches PATH; a name holding any
    // slash goes to posix_spawn.
    const bool search = options.program.string().find('/') == std::string::npos;
    pid_t pid = -1;
    const int result = (search ? ::posix_spawnp : ::posix_spawn)(&pid, vectors.argv()[0], setup.actions(),
                                                                 setup.attributes(), vectors.argv(), vectors.envp());
    if (result != 0)
        throw std::system_error(result, std::generic_category(), "cannot start " + options.program.string());
    state_->pid = pid;
    // Until it is reaped the pid still names our child, so the pidfd cannot catch a stranger.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    // Without a pidfd the child could be neither waited for nor signalled, so it is killed and
    // reaped at once, leaving no zombie, and the errno saved first is thrown.
    if (pidfd < 0) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw std::system_error(error, std::generic_category(), "pidfd_open");
    }
    state_->pidfd = UniqueFd(pidfd);
}

ChildProcess::~ChildProcess()
{
    end();
}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        // The child this object already owns is stopped before the other object's state is taken
        // over.
        end();
        state_ = std::move(other.state_);
    }
    return *this;
}

void ChildProcess::end() noexcept
{
    if (!state_ || !state_->pidfd)
        return;
    try {
        stop();
    } catch (const std::exception&) {
        // Waiting failed (the system refused a poll): the kill has gone out, and the kernel reaps the rest.
        signal(SIGKILL);
    }
}

pid_t ChildProcess::pid() const
{
    return state_->pid;
}

bool ChildProcess::isRunning()
{
    std::lock_guard guard(state_->lock);
    state_->reap();
    return !state_->status;
}

std::optional<ExitStatus> ChildProcess::exitStatus() const
{
    std::lock_guard guard(state_->lock);
    return state_->status;
}

std::optional<ExitStatus> ChildProcess::waitFor(std::chrono::milliseconds timeout)
{
    return state_->waitUntil(deadlineIn(timeout));
}

ExitStatus ChildProcess::wait()
{
    // Waits in hour-long slices until the child ends; there is no overall time limit.
    for (;;)
        if (auto status = state_->waitUntil(Clock::now() + std::chrono::hours(1)))
            return *status;
}

bool ChildProcess::signal(int number)
{
    std::lock_guard guard(state_->lock);
    state_->reap();
    if (state_->status)
        return false;
    // Reaping under the lock first means a child already collected is never signalled; the pidfd
    // keeps naming this child even if its pid number is reused.
    return ::syscall(SYS_pidfd_send_signal, state_->pidfd.get(), number, nullptr, 0) == 0;
}

// SIGTERM first, SIGKILL once grace runs out, then a wait with no limit; a child that has already
// ended gives its status without being signalled.
ExitStatus ChildProcess::stop(std::chrono::milliseconds grace)
{
    signal(SIGTERM);
    if (auto status = waitFor(grace))
        return *status;
    signal(SIGKILL);
    return wait();
}

UniqueFd ChildProcess::takeOutput()
{
    std::lock_guard guard(state_->readLock);
    return std::move(state_->output);
}

UniqueFd ChildProcess::takeErrors()
{
    std::lock_guard guard(state_->readLock);
    return std::move(state_->errors);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout)
{
    const auto deadline = deadlineIn(timeout);
    std::lock_guard guard(state_->readLock);
    std::string& buffer = state_->lineBuffer;
    for (;;) {
        if (const auto newline = buffer.find('\n'); newline != std::string::npos) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            return line;
        }
        if (!state_->output)
            return std::nullopt;
        pollfd watch {state_->output.get(), POLLIN, 0};
        const int ready = ::poll(&watch, 1, pollTimeout(deadline));
        // An interrupted poll, or one-minute cap reached before the deadline, just waits again.
        if ((ready < 0 && errno == EINTR) || (ready == 0 && Clock::now() < deadline))
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[512];
        const ssize_t count = ::read(state_->output.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        // End of file or a read error; bytes left without a final newline stay in the buffer and
        // are never returned.
        if (count <= 0)
            return std::nullopt;
        buffer.append(chunk, size_t(count));
    }
}

} // namespace amb
