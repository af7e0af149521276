#pragma once

// Helpers the benchmarks share: child processes, an X display of their own, the process's CPU time.
#include "Support/XvfbServer.h"

#include "AmbCore/Support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace amb::bench {

// The next line on `fd` without its newline; empty when none came within the time-out.
inline std::string readLineFrom(int fd, int timeoutMs)
{
    std::string line;
    char c = 0;
    while (true) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0 || read(fd, &c, 1) != 1)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
}

// A child program whose standard output the bench reads line by line (a pattern window prints "ready <id>").
inline ChildProcess startReporting(const std::vector<std::string>& argv)
{
    SpawnOptions options(argv.front(), {argv.begin() + 1, argv.end()});
    options.inheritInput = false;
    options.output = ChildStream::pipe;
    return ChildProcess(options);
}

// The next line a reporting child prints; empty when none came within `timeoutMs`.
inline std::string readLine(ChildProcess& child, int timeoutMs)
{
    return child.readLine(std::chrono::milliseconds(timeoutMs)).value_or(std::string());
}

// A child this process forked itself, ended with SIGTERM and reaped when the object dies.
struct ForkedChild {
    pid_t pid = -1;
    explicit ForkedChild(pid_t forked) : pid(forked) {}
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;
    ~ForkedChild()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The first display number a bench's own Xvfb tries: AMB_BENCH_FIRST_DISPLAY moves it (engineers sharing a
// machine keep to their own).
inline int firstDisplay(int fallback)
{
    const char* given = std::getenv("AMB_BENCH_FIRST_DISPLAY");
    return given && std::atoi(given) > 0 ? std::atoi(given) : fallback;
}

// The last display number a bench's own Xvfb tries, fifty on from the first.
inline int lastDisplay(int fallbackFirst)
{
    return firstDisplay(fallbackFirst) + 49;
}

// The display to use: $DISPLAY, or a fresh Xvfb kept in `server`; empty when none could start.
inline std::string display(std::unique_ptr<amb::test::XvfbServer>& server)
{
    if (const char* given = std::getenv("DISPLAY"); given && *given)
        return given;
    try {
        server = std::make_unique<amb::test::XvfbServer>(firstDisplay(140), lastDisplay(140));
    } catch (const std::exception&) {
        return {};
    }
    setenv("DISPLAY", server->name().c_str(), 1);
    return server->name();
}

// CPU time of another process of this user (user + system), from /proc; 0 when it cannot be read.
inline std::uint64_t processCpuNs(pid_t pid)
{
    FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file)
        return 0;
    char buffer[1024] = {};
    const std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    const std::string stat(buffer, length);
    const auto end = stat.rfind(')'); // the command name may hold spaces
    if (end == std::string::npos)
        return 0;
    unsigned long long user = 0, system = 0;
    // After the name: state and 10 more fields, then utime and stime (fields 14 and 15).
    if (std::sscanf(stat.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                    &system) != 2)
        return 0;
    return (user + system) * (1'000'000'000ull / std::uint64_t(sysconf(_SC_CLK_TCK)));
}

// CPU time of this process, every thread.
inline std::uint64_t cpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000ull + std::uint64_t(now.tv_nsec);
}


} // namespace amb::bench
