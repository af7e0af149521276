/*
 * Starts helper programs and picks a display for the benchmarks. Child holds an optional
 * ChildProcess, so a program that fails to spawn leaves it empty and readLine returns "". display
 * returns $DISPLAY, or starts Xvfb on the first free number from 140 to 179 with Composite,
 * DAMAGE, MIT-SHM and XTEST, then points $DISPLAY at it.
 */
#include "Support/BenchDisplay.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace amb::bench {

Child::Child(std::vector<std::string> argv, bool captureStdout)
{
    amb::SpawnOptions options {argv.front(), {argv.begin() + 1, argv.end()}};
    // Stderr is inherited only when stdout is captured; otherwise both are discarded.
    options.output = captureStdout ? amb::ChildStream::pipe : amb::ChildStream::null;
    options.errors = captureStdout ? amb::ChildStream::inherit : amb::ChildStream::null;
    try {
        // A spawn failure is swallowed and process stays empty.
        process.emplace(options);
    } catch (const std::system_error&) {
    }
}

std::string Child::readLine(int timeoutMs)
{
    return process ? process->readLine(std::chrono::milliseconds(timeoutMs)).value_or("") : "";
}

std::string display(std::unique_ptr<Child>& server)
{
    if (const char* given = std::getenv("DISPLAY"); given && *given)
        return given;
    for (int n = 140; n < 180; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        // A number is taken as busy when either its socket or its lock file exists.
        if (std::filesystem::exists(socket) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            continue;
        const std::string name = ":" + std::to_string(n);
        server = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", name, "-screen", "0", "1920x1200x24",
                                                                  "-nolisten", "tcp", "-noreset", "+extension", "Composite",
                                                                  "+extension", "DAMAGE", "+extension", "MIT-SHM",
                                                                  "+extension", "XTEST"},
                                         false);
        // Waits up to 100 × 50 ms = 5 s for the socket, then returns the name whether or not it
        // appeared.
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        setenv("DISPLAY", name.c_str(), 1);
        return name;
    }
    return {};
}

} // namespace amb::bench
