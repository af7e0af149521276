#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace amb {

// A child program started with posix_spawn (argument vector, inherited environment). A reaper thread waits
// for its end and calls the termination handler there with its termination status: the exit code, or the
// number of the signal that ended it. The reaper holds only the
// shared state, so the object may go away while the child still runs.
class ChildProcess {
public:
    using TerminationHandler = std::function<void(int status)>;

    // Throws std::system_error when the program cannot be started.
    ChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                 TerminationHandler onExit);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool isRunning() const;
    // The polite termination signal (SIGTERM); does nothing once the child has been reaped.
    void terminate();
    // Waits up to `timeout` seconds for the end; true when the child has ended.
    bool waitForExit(double timeout) const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool running = true;
    };
    std::shared_ptr<State> state_;
    pid_t pid_ = -1;
};

} // namespace amb
