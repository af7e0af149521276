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

// Starts a program that outlives this one (a relaunch script, `xdg-open`, a launcher): in a session of its own,
// with default signal handling, an empty signal mask and no descriptor of ours beyond its standard streams
// (standard input from /dev/null). It is never our child, so it never lingers as our zombie. Returns its
// process id once it runs the program; throws std::system_error when it cannot be started.
pid_t startDetached(const SpawnOptions& options);

} // namespace ProcessRunner
} // namespace amb
