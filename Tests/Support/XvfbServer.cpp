#include "Support/XvfbServer.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace amb::test {

namespace {

// The process id an X server wrote into its lock file; none while there is none.
std::optional<pid_t> lockHolder(const std::filesystem::path& lock)
{
    std::ifstream in(lock);
    long pid = 0;
    if (!(in >> pid) || pid <= 0)
        return std::nullopt;
    return pid_t(pid);
}

} // namespace

XvfbServer::XvfbServer(int first, int last)
{
    namespace fs = std::filesystem;
    for (int number = first; number <= last; ++number) {
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            continue;
        const std::string name = ":" + std::to_string(number);
        // -noreset: a server that resets when its last client leaves refuses the client that connects just then.
        SpawnOptions options {"Xvfb",
                              {name, "-screen", "0", "1920x1200x24", "-nolisten", "tcp", "-noreset", "+extension",
                               "Composite", "+extension", "DAMAGE", "+extension", "MIT-SHM", "+extension", "XTEST"}};
        options.inheritInput = false;
        options.output = ChildStream::null;
        options.errors = ChildStream::null;
        ChildProcess process(options);
        // Another server may take the number at the same time: the lock file names the one that got it, and the
        // other ends. Its socket alone would not tell whose it is.
        const fs::path lock = "/tmp/.X" + std::to_string(number) + "-lock";
        const auto ours = [&] { return process.isRunning() && fs::exists(socket) && lockHolder(lock) == process.pid(); };
        for (int tries = 0; tries < 200 && process.isRunning() && !ours(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (ours()) {
            process_.emplace(std::move(process));
            name_ = name;
            return;
        }
    }
    throw std::runtime_error("no Xvfb could start on displays :" + std::to_string(first) + " to :" +
                             std::to_string(last));
}

std::map<std::string, std::string> environmentWithDisplay(const std::string& display)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string line = *entry;
        if (const auto equals = line.find('='); equals != std::string::npos)
            variables[line.substr(0, equals)] = line.substr(equals + 1);
    }
    variables["DISPLAY"] = display;
    return variables;
}

} // namespace amb::test
