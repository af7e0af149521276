/*
 * Runs the AmbrelAgent program as a child with piped output and collects both streams on two
 * reader threads. Each reader appends to its string under the shared mutex and notifies the
 * condition variable that waitForOutput waits on. The destructor kills and reaps the child before
 * joining the readers. The descriptor and thread counts come from the child's folders under /proc.
 */
#include "Support/AgentProgram/AgentProcess.h"

#include "AmbCore/Support/UniqueFd.h"

#include <csignal>
#include <stdexcept>
#include <unistd.h>

namespace amb::test {

namespace fs = std::filesystem;

namespace {

int entriesIn(const fs::path& folder)
{
    int count = 0;
    std::error_code error;
    // The error-code overloads never throw: a folder that is gone, as for an ended process, counts
    // 0.
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

SpawnOptions agentOptions(const std::vector<std::string>& arguments)
{
    SpawnOptions options(agentProgramPath(), arguments);
    options.inheritInput = false;
    options.output = ChildStream::pipe;
    options.errors = ChildStream::pipe;
    return options;
}

} // namespace

fs::path agentProgramPath()
{
    // The folder of the running test binary, read through /proc.
    return fs::read_symlink("/proc/self/exe").parent_path() / "AmbrelAgent";
}

AgentProcess::AgentProcess(const std::vector<std::string>& arguments) : process_(agentOptions(arguments))
{
    // The threads are assigned in the body, after process_, the mutex and the strings are built;
    // each thread owns its pipe descriptor.
    outReader_ = std::thread([this, fd = process_.takeOutput()]() mutable { collect(std::move(fd), out_); });
    errReader_ = std::thread([this, fd = process_.takeErrors()]() mutable { collect(std::move(fd), err_); });
}

AgentProcess::~AgentProcess()
{
    // Killing and reaping the child first lets the pipes close, so each reader sees end of file
    // and the joins return.
    process_.signal(SIGKILL);
    process_.wait();
    outReader_.join();
    errReader_.join();
}

void AgentProcess::collect(UniqueFd fd, std::string& into)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        // An interrupted read is retried; end of file or any other error ends the reader.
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
        // Text found in either stream counts.
        return out_.find(text) != std::string::npos || err_.find(text) != std::string::npos;
    });
}

std::optional<int> AgentProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto status = process_.waitFor(timeout);
    return status ? status->exitCode() : std::nullopt;
}

bool AgentProcess::running()
{
    return process_.isRunning();
}

int AgentProcess::descriptorCount() const
{
    // Counts the entries of the child's /proc folder; answers 0 when the folder cannot be read.
    return entriesIn("/proc/" + std::to_string(pid()) + "/fd");
}

int AgentProcess::threadCount() const
{
    return entriesIn("/proc/" + std::to_string(pid()) + "/task");
}

} // namespace amb::test
