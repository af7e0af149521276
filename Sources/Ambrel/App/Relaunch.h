#pragma once

#include "AmbCore/Support/ChildProcess.h"

#include <filesystem>
#include <sys/types.h>

namespace amb {

// Starts the program again once this process has ended: a small shell, detached from us, waits for our
// process id to disappear and then runs the program's path in its place.
namespace Relaunch {

inline constexpr double pollSeconds = 0.3;

// "/bin/sh -c 'while kill -0 <pid> …; exec "$0"' <program>": the path goes in as the script's $0, never into
// the script's text.
SpawnOptions command(const std::filesystem::path& program, pid_t waitFor);

// Starts the shell for this process; false when it could not be started (the caller quits anyway).
bool start(const std::filesystem::path& program) noexcept;

} // namespace Relaunch
} // namespace amb
