/*
 * Exercises ChildProcess and ProcessRunner::run, which start a program from SpawnOptions, and
 * ExitStatus, which keeps an exit code apart from a terminating signal. Most tests run short
 * /bin/sh scripts and judge the result from the child's own output. Covered are exit statuses and
 * collected stdout and stderr with a replaced environment and working folder. Also covered are the
 * signal setup and descriptors a child starts with, read from /proc, and stop escalating from
 * SIGTERM to SIGKILL after a grace time. The rest cover run timing out, spawn failures thrown as
 * std::system_error, and reaping on destruction or from a second thread.
 */
#include "AmbCore/Support/ProcessRunner.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <set>
#include <sstream>
#include <thread>

namespace amb {
namespace {

using namespace std::chrono_literals;

SpawnOptions shell(std::string script)
{
    // The whole script goes to the shell as the single argument after -c.
    return {"/bin/sh", {"-c", std::move(script)}};
}

// A signal set from /proc/<pid>/status ("SigIgn:\t<hex>"), bit n-1 for signal n.
std::uint64_t signalMask(const std::string& status, const std::string& name)
{
    // A missing line gives all bits set, so a check fails instead of passing on empty output.
    // Otherwise up to 16 hex digits after "Name:\t" are parsed; for example 0x1000 is bit 12,
    // which is signal 13.
    const auto at = status.find(name + ":\t");
    return at == std::string::npos ? ~0ull : std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16);
}

TEST(ProcessRunner, ReportsExitCodeAndSignalApart)
{
    struct Case {
        const char* script;
        ExitStatus expected;
    };
    const Case cases[] = {
        {"exit 0", ExitStatus::exited(0)},
        {"exit 3", ExitStatus::exited(3)},
        {"kill -TERM $$", ExitStatus::signalled(SIGTERM)},
        {"kill -KILL $$", ExitStatus::signalled(SIGKILL)},
    };
    for (const auto& c : cases) {
        ChildProcess child(shell(c.script));
        const ExitStatus status = child.wait();
        EXPECT_EQ(status, c.expected) << c.script << ": " << status.description();
        EXPECT_FALSE(child.isRunning());
        // Once the child has been waited for, signal reports false instead of reaching some other
        // process.
        EXPECT_FALSE(child.signal(SIGTERM)) << "an ended child takes no signal";
    }
    // Each accessor yields nullopt for the other kind of ending.
    EXPECT_EQ(ExitStatus::exited(3).exitCode(), 3);
    EXPECT_EQ(ExitStatus::exited(3).signal(), std::nullopt);
    EXPECT_EQ(ExitStatus::signalled(9).signal(), 9);
    EXPECT_EQ(ExitStatus::signalled(9).exitCode(), std::nullopt);
    EXPECT_EQ(ExitStatus::signalled(9).description(), "signal 9");
}

TEST(ProcessRunner, CollectsOutputWithTheGivenEnvironmentAndFolder)
{
    test::TempFolder folder;
    // HOME falls back to "unset" because the given environment replaces the inherited one; exit 4
    // tests that the code is kept alongside the collected output.
    SpawnOptions options = shell("echo out; echo err >&2; echo \"$ONLY\" \"${HOME:-unset}\"; pwd; exit 4");
    options.environment = std::map<std::string, std::string> {{"ONLY", "this"}};
    options.workingFolder = folder.path();
    const ProcessResult result = ProcessRunner::run(options, 30s);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, ExitStatus::exited(4));
    // pwd prints the resolved folder, so the expectation uses the canonical form of the temporary
    // path.
    EXPECT_EQ(result.output, "out\nthis unset\n" + std::filesystem::canonical(folder.path()).string() + "\n");
    EXPECT_EQ(result.errors, "err\n");
}

TEST(ProcessRunner, ChildStartsWithDefaultSignalsAndNoDescriptorOfOurs)
{
    // What this process has set up must not leak: an ignored signal, a blocked one, a descriptor without
    // close-on-exec.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    // Three things are set up to leak: SIGUSR2 ignored, SIGUSR1 blocked in this thread, and
    // /dev/null opened without close-on-exec.
    ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &previous), 0);
    sigset_t blocked, oldMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask), 0);
    const UniqueFd leaky(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leaky);

    // cat and ls are plain names, so they are found through PATH; /proc/self then describes the
    // child itself.
    SpawnOptions status {"cat", {"/proc/self/status"}};
    const ProcessResult statusResult = ProcessRunner::run(status, 30s);
    SpawnOptions descriptors {"ls", {"-1", "/proc/self/fd"}};
    const ProcessResult descriptorResult = ProcessRunner::run(descriptors, 30s);

    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGUSR2, &previous, nullptr);

    // The C library keeps two real-time signals of its own above 31; the standard ones must be untouched.
    EXPECT_EQ(signalMask(statusResult.output, "SigBlk") & 0x7fffffff, 0u) << statusResult.output;
    EXPECT_EQ(signalMask(statusResult.output, "SigIgn") & 0x7fffffff, 0u) << statusResult.output;
    // ls holds the folder it lists as 3.
    std::set<std::string> open;
    std::istringstream lines(descriptorResult.output);
    for (std::string line; std::getline(lines, line);)
        open.insert(line);
    // A leaked descriptor would appear as a number beyond 3.
    EXPECT_EQ(open, (std::set<std::string> {"0", "1", "2", "3"})) << descriptorResult.output;
}

TEST(ProcessRunner, StopTerminatesThenKillsAfterTheGraceTime)
{
    struct Case {
        const char* script;
        ExitStatus expected;
    };
    const Case cases[] = {
        {"echo ready; exec sleep 30", ExitStatus::signalled(SIGTERM)},
        {"trap '' TERM; echo ready; while :; do :; done", ExitStatus::signalled(SIGKILL)},
    };
    for (const auto& c : cases) {
        SpawnOptions options = shell(c.script);
        // Output is piped so readLine can wait for "ready", which in the second case ensures the
        // trap is set before stop is sent.
        options.output = ChildStream::pipe;
        ChildProcess child(options);
        ASSERT_EQ(child.readLine(30s), "ready") << c.script;
        // A zero wait must return at once with nothing while the child runs.
        EXPECT_EQ(child.waitFor(0ms), std::nullopt);
        EXPECT_TRUE(child.isRunning());
        // sleep ends on SIGTERM. The looping shell ignores TERM, so after the 100 ms grace it must
        // be killed with SIGKILL.
        EXPECT_EQ(child.stop(100ms), c.expected) << c.script;
        EXPECT_EQ(child.exitStatus(), c.expected);
        // Once the child has ended, readLine gives nullopt instead of waiting out its full second.
        EXPECT_EQ(child.readLine(1s), std::nullopt) << "the output ended with the child";
    }
}

TEST(ProcessRunner, RunStopsAChildThatOutlivesItsTimeOut)
{
    // Long enough for a busy machine to start the shell and let it write, far short of the sleep.
    const ProcessResult result = ProcessRunner::run(shell("echo started; exec sleep 30"), 2s);
    // On time-out run sends SIGTERM, reports timedOut, and still returns the output written
    // before.
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, ExitStatus::signalled(SIGTERM));
    EXPECT_EQ(result.output, "started\n");
}

TEST(ProcessRunner, RefusesAProgramThatCannotStart)
{
    // A missing absolute path and a name found nowhere on PATH both throw from the constructor,
    // not later.
    EXPECT_THROW(ChildProcess(SpawnOptions {"/nonexistent/program"}), std::system_error);
    EXPECT_THROW(ChildProcess(SpawnOptions {"no-such-program-anywhere"}), std::system_error);
}

TEST(ProcessRunner, EndingTheHandleEndsAndReapsTheChild)
{
    pid_t pid;
    {
        ChildProcess child(SpawnOptions {"sleep", {"30"}});
        pid = child.pid();
        ASSERT_EQ(::kill(pid, 0), 0);
    }
    // Reaped: not even a zombie is left under that pid.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ProcessRunner, OneThreadWaitsWhileAnotherStops)
{
    ChildProcess child(SpawnOptions {"sleep", {"30"}});
    std::optional<ExitStatus> seen;
    // One thread blocks in wait while the main thread calls stop, and both must report the same
    // status.
    std::thread waiter([&] { seen = child.wait(); });
    const ExitStatus stopped = child.stop();
    waiter.join();
    EXPECT_EQ(stopped, ExitStatus::signalled(SIGTERM));
    EXPECT_EQ(seen, stopped);
}

} // namespace
} // namespace amb
