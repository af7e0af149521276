/*
 * Starts a program that outlives this process and is never its child to reap, through a double
 * fork. The program is located and the exec vectors are built before forking, so the forked
 * processes only make async-signal-safe calls. Two close-on-exec pipes carry results back: one
 * carries the grandchild's pid, or a failed fork as a negative errno; the other carries the errno
 * of a failed chdir or exec. When the error pipe closes with nothing in it, the exec succeeded.
 */
#include "AmbCore/Support/ProcessRunner.h"

#include "AmbCore/Support/ExecVectors.h"
#include "AmbCore/Support/UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace amb::ProcessRunner {
namespace fs = std::filesystem;
namespace {

// The program's file: a path as it stands, a bare name looked up on the PATH the program will get.
fs::path locate(const SpawnOptions& options)
{
    const std::string name = options.program.string();
    // A name with any slash, even "./tool", is not searched; a relative one is resolved by execve
    // after the chdir into workingFolder.
    if (name.find('/') != std::string::npos)
        return options.program;
    std::string path;
    // The PATH searched is the one the child will get: the given environment's when one is given,
    // and the fallback list when that has no PATH.
    if (options.environment) {
        if (const auto found = options.environment->find("PATH"); found != options.environment->end())
            path = found->second;
    } else if (const char* ours = std::getenv("PATH")) {
        path = ours;
    }
    if (path.empty())
        path = "/usr/local/bin:/usr/bin:/bin";
    // `<=` makes the loop also visit the empty piece after a trailing colon: "/bin:" tries /bin,
    // then ".". When no colon is left, `end` is clamped to the size, so `start` passes the size
    // and the loop stops.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const fs::path candidate = fs::path(path.substr(start, end - start).empty() ? "." : path.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    throw std::system_error(ENOENT, std::generic_category(), "cannot start " + name);
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Pipe makePipe()
{
    int ends[2];
    // O_CLOEXEC keeps these ends out of any exec; the grandchild's own exec closing the error
    // pipe's write end is how success is seen.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Reads exactly one int, retrying on EINTR; it is false on end of file or an error before all
// bytes arrived, which on the error pipe means no report.
bool readWhole(int fd, int& value)
{
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&value);
    while (got < sizeof value) {
        const ssize_t n = ::read(fd, bytes + got, sizeof value - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    return true;
}

// In the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void execute(const char* program, char* const* argv, char* const* envp, const SpawnOptions& options,
                          int errorPipe)
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &standard, nullptr);
    sigset_t nothing;
    sigemptyset(&nothing);
    ::sigprocmask(SIG_SETMASK, &nothing, nullptr);
    // Standard input is always /dev/null here; output and errors go there only when asked, else
    // they stay ours.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        if (options.output == ChildStream::null)
            ::dup2(null, STDOUT_FILENO);
        if (options.errors == ChildStream::null)
            ::dup2(null, STDERR_FILENO);
        // If /dev/null landed on descriptor 0, 1 or 2, it is left open, since closing it would
        // undo the dup2 onto that stream.
        if (null > STDERR_FILENO)
            ::close(null);
    }
    // A failed chdir is reported like a failed exec: its errno goes down the pipe and the
    // grandchild leaves with 127.
    if (options.workingFolder && ::chdir(options.workingFolder->c_str()) != 0) {
        const int error = errno;
        [[maybe_unused]] auto written = ::write(errorPipe, &error, sizeof error);
        ::_exit(127);
    }
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    ::execve(program, argv, envp);
    // Only reached when execve failed. Descriptors from 3 up were marked close-on-exec rather than
    // closed, so the error pipe is still open for this report.
    const int error = errno;
    [[maybe_unused]] auto written = ::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

} // namespace

pid_t startDetached(const SpawnOptions& options)
{
    if (options.output == ChildStream::pipe || options.errors == ChildStream::pipe)
        throw std::system_error(EINVAL, std::generic_category(), "a detached program's output cannot be piped");
    // Both are made before forking, so the forked processes need no allocation.
    const std::string program = locate(options).string();
    const ExecVectors vectors(options);

    Pipe pidPipe = makePipe();
    Pipe errorPipe = makePipe();
    // The middle process starts a session, forks the program and leaves at once: the program is then the
    // init process's (or the nearest subreaper's) to reap, never ours.
    const pid_t middle = ::fork();
    if (middle < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (middle == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0)
            execute(program.c_str(), vectors.argv(), vectors.envp(), options, errorPipe.write.get());
        // A failed fork is sent as minus errno (EAGAIN as -EAGAIN), so one int carries either a
        // pid or an error.
        const int report = grandchild < 0 ? -errno : grandchild;
        [[maybe_unused]] auto written = ::write(pidPipe.write.get(), &report, sizeof report);
        ::_exit(0);
    }
    // Our copies of the write ends must close, or the reads below would never see end of file.
    pidPipe.write.reset();
    errorPipe.write.reset();
    int report = 0;
    const bool reported = readWhole(pidPipe.read.get(), report);
    // Reaping the middle process leaves no zombie; the grandchild is never waited for here.
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    // No report at all, meaning the middle process ended before writing, becomes EIO.
    if (!reported || report < 0)
        throw std::system_error(reported ? -report : EIO, std::generic_category(), "cannot start " + program);
    // Closed by the exec, or written by a failed one.
    int execError = 0;
    // Blocks until the grandchild execs or exits, because it holds the last write end.
    if (readWhole(errorPipe.read.get(), execError))
        throw std::system_error(execError, std::generic_category(), "cannot start " + program);
    return pid_t(report);
}

} // namespace amb::ProcessRunner
