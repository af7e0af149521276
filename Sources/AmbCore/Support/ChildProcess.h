#pragma once

#include "AmbCore/Support/UniqueFd.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace amb {

// How a child ended: by its own exit (with a code) or by a signal (its number); never both.
class ExitStatus {
public:
    static ExitStatus exited(int code) { return {false, code}; }
    static ExitStatus signalled(int signal) { return {true, signal}; }

    std::optional<int> exitCode() const { return signalled_ ? std::nullopt : std::optional(value_); }
    std::optional<int> signal() const { return signalled_ ? std::optional(value_) : std::nullopt; }
    bool succeeded() const { return !signalled_ && value_ == 0; }
    // "exit code 3" or "signal 9".
    std::string description() const;
    bool operator==(const ExitStatus&) const = default;

private:
    ExitStatus(bool signalled, int value) : signalled_(signalled), value_(value) {}
    bool signalled_;
    int value_;
};

// Where one of the child's standard streams goes: ours, /dev/null, or a pipe this side reads.
enum class ChildStream { inherit, null, pipe };

struct SpawnOptions {
    SpawnOptions(std::filesystem::path program, std::vector<std::string> arguments = {})
        : program(std::move(program)), arguments(std::move(arguments))
    {
    }

    // A path, or a bare name looked up on PATH.
    std::filesystem::path program;
    // The arguments after the program's name.
    std::vector<std::string> arguments;
    // Exactly these variables; without it, this process's environment.
    std::optional<std::map<std::string, std::string>> environment;
    std::optional<std::filesystem::path> workingFolder;
    // Standard input is either ours or /dev/null.
    bool inheritInput = true;
    ChildStream output = ChildStream::inherit;
    ChildStream errors = ChildStream::inherit;
};

// A started child program that this object owns: it is ended (SIGTERM, then SIGKILL after the grace time)
// and reaped when the object goes. The child starts with default signal handling, an empty signal mask and
// no descriptor of ours beyond its standard streams. Its end is watched through a pidfd, so a signal never
// reaches a stranger that took over a reused pid, and it is reaped in one place (under the handle's lock)
// exactly once. Any thread may call any member; waits do not block `signal` or `stop` on other threads.
// A moved-from handle may only be destroyed or assigned to.
class ChildProcess {
public:
    static constexpr std::chrono::milliseconds defaultGrace {2000};

    // Throws std::system_error when the program cannot be started.
    explicit ChildProcess(const SpawnOptions& options);
    ~ChildProcess();
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const;
    // False once the child has ended (it is reaped then).
    bool isRunning();
    // The way it ended, once it has.
    std::optional<ExitStatus> exitStatus() const;
    // Waits up to `timeout` for the end; nothing when the child still runs then.
    std::optional<ExitStatus> waitFor(std::chrono::milliseconds timeout);
    ExitStatus wait();
    // Sends a signal; false when the child has already ended.
    bool signal(int number);
    // SIGTERM, then SIGKILL when the child outlives `grace`; returns once it has ended, with how it did.
    ExitStatus stop(std::chrono::milliseconds grace = defaultGrace);

    // The read ends of piped output and errors (-1 when not piped, or taken).
    UniqueFd takeOutput();
    UniqueFd takeErrors();
    // The next line of piped output without its newline; nothing at the end of the output or after `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

private:
    // Stops the child unless it has been reaped; nothing for a moved-from handle.
    void end() noexcept;

    struct State;
    std::unique_ptr<State> state_;
};

} // namespace amb
