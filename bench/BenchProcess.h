#pragma once

// Helpers the benchmarks share: child processes, an X display of their own, the process's CPU time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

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

// A child program, ended with SIGTERM and reaped when the object dies.
struct Child {
    pid_t pid = -1;
    int out = -1;
    Child(std::vector<std::string> argv, bool captureStdout)
    {
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int fds[2] = {-1, -1};
        if (captureStdout && pipe2(fds, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (fds[1] >= 0) {
            close(fds[1]);
            out = fds[0];
        }
    }
    explicit Child(pid_t forked) : pid(forked) {}
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }
    std::string readLine(int timeoutMs) { return readLineFrom(out, timeoutMs); }
};

// A fresh Xvfb on a free display number, kept in `server`; its name, empty when none could start.
// AMB_BENCH_FIRST_DISPLAY moves the first display number tried (engineers sharing a machine keep to their own).
inline std::string startXvfb(std::unique_ptr<Child>& server, int first = 140)
{
    if (const char* given = std::getenv("AMB_BENCH_FIRST_DISPLAY"); given && std::atoi(given) > 0)
        first = std::atoi(given);
    for (int n = first; n < 200; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (std::filesystem::exists(socket) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            continue;
        const std::string name = ":" + std::to_string(n);
        server = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", name, "-screen", "0", "1920x1200x24",
                                                                  "-nolisten", "tcp", "-noreset", "+extension", "Composite",
                                                                  "+extension", "DAMAGE", "+extension", "MIT-SHM",
                                                                  "+extension", "XTEST"},
                                         false);
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::filesystem::exists(socket) ? name : std::string();
    }
    return {};
}

// The display to use: $DISPLAY, or a fresh Xvfb kept in `server`.
inline std::string display(std::unique_ptr<Child>& server)
{
    if (const char* given = std::getenv("DISPLAY"); given && *given)
        return given;
    const std::string name = startXvfb(server);
    if (!name.empty())
        setenv("DISPLAY", name.c_str(), 1);
    return name;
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
