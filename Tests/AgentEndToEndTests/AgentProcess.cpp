/*
 * Runs the agent program as a child process for end-to-end tests and watches it. The constructor
 * spawns AmbrelAgent from beside the test executable, with stdin on /dev/null and stdout and
 * stderr on pipes. A thread drains each pipe into a string guarded by mutex_, and waitForOutput
 * waits on changed_ for text in either. waitForExit and running reap the child by polling waitpid,
 * and the destructor kills and reaps a child not yet reaped before joining the readers, which end
 * when the pipes close.
 */
#include "AgentProcess.h"

#include "AmbCore/Support/UniqueFd.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace amb::test {

namespace fs = std::filesystem;

namespace {

int entriesIn(const fs::path& folder)
{
    int count = 0;
    std::error_code error;
    // The first error ends the count, so a folder that cannot be read, such as that of a process
    // that is gone, gives 0.
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

} // namespace

fs::path agentProgramPath()
{
    // /proc/self/exe resolves to the running test binary; the agent is taken from the same folder.
    return fs::read_symlink("/proc/self/exe").parent_path() / "AmbrelAgent";
}

AgentProcess::AgentProcess(const std::vector<std::string>& arguments)
{
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child; dup2 gives it copies on 1 and 2 without the
    // flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    // The descriptors are owned only once both pipes exist; the failure path above closes the
    // first pair by hand.
    UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]), errRead(errPipe[0]), errWrite(errPipe[1]);
    const std::string program = agentProgramPath().string();
    std::vector<std::string> texts {program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // posix_spawn reports failure through its return value rather than errno.
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program);
    // The parent's write ends must close so that the readers see end of file once the child exits;
    // otherwise read would block for good and the destructor's joins would hang.
    outWrite.reset();
    errWrite.reset();
    // release hands each read end to its thread, where collect takes ownership and closes it.
    outReader_ = std::thread([this, fd = outRead.release()] { collect(fd, out_); });
    errReader_ = std::thread([this, fd = errRead.release()] { collect(fd, err_); });
}

AgentProcess::~AgentProcess()
{
    // Only a child not yet reaped is killed, since a reaped pid may already belong to another
    // process.
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    outReader_.join();
    errReader_.join();
}

void AgentProcess::collect(int fd, std::string& into)
{
    UniqueFd owned(fd);
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried; end of file or any other error ends the thread.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        std::lock_guard guard(mutex_);
        into.append(buffer, size_t(count));
        changed_.notify_all();
    }
}

std::string AgentProcess::out() const
{
    std::lock_guard guard(mutex_);
    return out_;
}

std::string AgentProcess::err() const
{
    std::lock_guard guard(mutex_);
    return err_;
}

bool AgentProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, timeout, [&] {
        return out_.find(text) != std::string::npos || err_.find(text) != std::string::npos;
    });
}

// Polls every 10 ms until the child is reaped or the timeout passes, giving nothing on timeout.
// exitCode_ is set only on a normal exit, so a child killed by a signal leaves it as it was.
std::optional<int> AgentProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reaped_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            if (WIFEXITED(status))
                exitCode_ = WEXITSTATUS(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode_;
}

bool AgentProcess::running()
{
    // A zero timeout makes a single non-blocking check, which reaps the child if it has already
    // exited.
    waitForExit(std::chrono::milliseconds(0));
    return !reaped_;
}

int AgentProcess::descriptorCount() const
{
    return entriesIn("/proc/" + std::to_string(pid_) + "/fd");
}

int AgentProcess::threadCount() const
{
    return entriesIn("/proc/" + std::to_string(pid_) + "/task");
}

} // namespace amb::test
