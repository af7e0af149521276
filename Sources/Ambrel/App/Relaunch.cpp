/*
 * Restarts the program after this process exits, through a detached shell that waits for the
 * current process id to vanish.
 */
#include "Ambrel/App/Relaunch.h"

#include "AmbCore/Support/Log.h"
#include "AmbCore/Support/ProcessRunner.h"

#include <unistd.h>

namespace amb::Relaunch {

SpawnOptions command(const std::filesystem::path& program, pid_t waitFor)
{
    // The shell polls every 0.3 s until `kill -0` fails, then execs the program; its path comes in
    // as the separate argument `$0`, not as part of the script.
    SpawnOptions options("/bin/sh", {"-c",
                                     "while kill -0 " + std::to_string(waitFor)
                                         + " 2>/dev/null; do sleep 0.3; done; exec \"$0\"",
                                     program.string()});
    options.inheritInput = false;
    return options;
}

bool start(const std::filesystem::path& program) noexcept
{
    // A failure to spawn is logged and returned as false, so nothing escapes the noexcept.
    try {
        ProcessRunner::startDetached(command(program, ::getpid()));
        return true;
    } catch (const std::exception& error) {
        Log("com.ambrel.app", "settings").error("cannot start the restart: {}", error.what());
        return false;
    }
}

} // namespace amb::Relaunch
