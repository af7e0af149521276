#pragma once

#include "AmbCore/Support/ChildProcess.h"

#include <chrono>
#include <string>

namespace amb {

struct ProcessResult {
    ExitStatus status = ExitStatus::exited(0);
    // The child outlived the time-out and was stopped.
    bool timedOut = false;
    std::string output;
    std::string errors;
};

namespace ProcessRunner {

// Starts a program that runs on its own (see ChildProcess).
ChildProcess spawn(const SpawnOptions& options);

// Runs a program to its end, collecting its output and errors (whatever `options` say about those two);
// stops it when it outlives `timeout`. Throws std::system_error when it cannot be started.
ProcessResult run(SpawnOptions options, std::chrono::milliseconds timeout);

} // namespace ProcessRunner
} // namespace amb
