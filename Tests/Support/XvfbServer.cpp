#include "Support/XvfbServer.h"

#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace amb::test {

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
        // Another server may take the number first: this one then ends, and the next number is tried.
        for (int tries = 0; tries < 200 && process.isRunning() && !fs::exists(socket); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (process.isRunning() && fs::exists(socket)) {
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
