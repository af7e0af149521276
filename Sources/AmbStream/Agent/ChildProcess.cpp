/*
 * Starts a child program with posix_spawn and follows its end on a detached reaper thread that
 * shares a State with this object. The reaper first waits without reaping. Then, under State's
 * mutex, it clears `running` and reaps, wakes the waiters and reports the status. isRunning,
 * terminate and waitForExit read the same State under the same mutex, so a signal is sent only
 * while the pid is still unreaped.
 */
#include "AmbStream/Agent/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

extern char** environ;

namespace amb {

ChildProcess::ChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                           TerminationHandler onExit)
    : state_(std::make_shared<State>())
{
    // argv[0] is the executable path and the caller's arguments follow. `storage` owns the strings
    // so the char pointers stay valid through posix_spawn, and the array ends in the null pointer
    // that exec needs.
    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(executable);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns its error number rather than setting errno, so that number builds the
    // exception.
    if (result != 0)
        throw std::system_error(result, std::generic_category(), "posix_spawn " + executable);
    pid_ = pid;

    // The thread captures the State by shared pointer, which keeps it alive after this object is
    // destroyed.
    std::thread([state = state_, pid, onExit = std::move(onExit)] {
        pthread_setname_np(pthread_self(), "amb.reaper");
        // Wait without reaping first: until the flag drops, the pid cannot be reused, so terminate() is safe.
        siginfo_t info {};
        while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        int status = 0;
        {
            std::lock_guard lock(state->mutex);
            state->running = false;
            // Clearing the flag and reaping within one locked section means terminate() sees
            // running false before the pid can be handed to another process.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        state->ended.notify_all();
        if (onExit)
            onExit(WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    }).detach();
}

ChildProcess::~ChildProcess() = default;

bool ChildProcess::isRunning() const
{
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

void ChildProcess::terminate()
{
    // Under the lock the reaper cannot have collected the pid, so it still names our child.
    std::lock_guard lock(state_->mutex);
    if (state_->running)
        ::kill(pid_, SIGTERM);
}

bool ChildProcess::waitForExit(double timeout) const
{
    std::unique_lock lock(state_->mutex);
    // False when the timeout passes while the child runs, and a zero timeout only checks. The
    // predicate covers spurious wake-ups and an end that came before the wait.
    return state_->ended.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return !state_->running; });
}

} // namespace amb
