#pragma once

#include "AmbCore/Support/ChildProcess.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace amb::test {

// The AmbrelAgent program built beside the test program.
std::filesystem::path agentProgramPath();

// One running agent program with its standard output and error collected; killed at the end if still running.
class AgentProcess {
public:
    explicit AgentProcess(const std::vector<std::string>& arguments);
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    pid_t pid() const { return process_.pid(); }
    std::string out() const;
    std::string err() const;
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The exit code once the program ended within the time; nothing when it still runs or was killed.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool running();
    // Open descriptors and threads of the program, from /proc.
    int descriptorCount() const;
    int threadCount() const;

private:
    void collect(UniqueFd fd, std::string& into);

    ChildProcess process_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string out_;
    std::string err_;
    std::thread outReader_;
    std::thread errReader_;
};

} // namespace amb::test
