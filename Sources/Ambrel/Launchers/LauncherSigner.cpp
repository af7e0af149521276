#include "Ambrel/Launchers/LauncherSigner.h"

#include "Ambrel/Launchers/ShimError.h"
#include "AmbCore/Support/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace amb {
namespace {

struct SpawnActions {
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t actions;
};

} // namespace

void ToolSigner::sign(const std::filesystem::path& bundle) const
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    SpawnActions spawn;
    posix_spawn_file_actions_adddup2(&spawn.actions, writeEnd.get(), STDERR_FILENO);
    const std::string tool = tool_.string();
    const std::string path = bundle.string();
    std::string args[] = {tool, "--force", "--sign", "-", "--timestamp=none", path};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), args[5].data(),
                    nullptr};
    pid_t pid = -1;
    const int started = ::posix_spawn(&pid, tool.c_str(), &spawn.actions, nullptr, argv, environ);
    writeEnd.reset();
    if (started != 0)
        throw std::system_error(started, std::generic_category(), "posix_spawn " + tool);

    std::string errorText;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n > 0)
            errorText.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw ShimError::signFailed(errorText);
}

} // namespace amb
