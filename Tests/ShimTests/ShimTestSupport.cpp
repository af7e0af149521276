/*
 * Helpers for shim tests that wait while Qt's event loop runs, and that start and reap a child
 * process. processEventsUntil is the polling core, and receive retries a short accept inside it
 * until a request comes or time runs out. Spawned owns one child from construction; waitForExit
 * polls it without blocking, and the destructor kills and reaps the child only when waitForExit
 * has not already reaped it.
 */
#include "ShimTests/ShimTestSupport.h"

#include <QCoreApplication>

#include <csignal>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

namespace amb::test {

using Clock = std::chrono::steady_clock;

bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    // The condition is checked before the clock, so a `done` that already holds answers true even
    // with a zero limit; each turn then handles events for at most 10 ms.
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

std::optional<LaunchSocket::Request> receive(LaunchSocket::Listener& listener, std::chrono::milliseconds limit)
{
    std::optional<LaunchSocket::Request> request;
    // Each try waits 5 ms for a connection; the caller gets the last accept's result, so a timeout
    // leaves it empty.
    processEventsUntil([&] { return (request = listener.accept(std::chrono::milliseconds(5))).has_value(); }, limit);
    return request;
}

Spawned::Spawned(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment)
{
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env;
    // The child gets only these variables as its whole environment: an empty map starts it with
    // none.
    for (const auto& [name, value] : environment)
        env.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn takes a path and does not search PATH, and argv[0] is that path. A nonzero
    // return is an error number, turned into an exception.
    if (::posix_spawn(&pid_, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + args[0]);
}

Spawned::~Spawned()
{
    // Once waitForExit has reaped the child, its pid may belong to another process, so it is not
    // signalled again.
    if (reaped_)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

std::optional<int> Spawned::waitForExit(std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!reaped_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            // A child ended by a signal answers -1. Once reaped, later calls skip the loop and
            // answer nothing.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (Clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

} // namespace amb::test
