/*
 * Runs the agent program with argument sets it must refuse, and checks that each run exits with
 * status 2, writes nothing to standard output and writes exactly one line, prefixed by the program
 * name, to standard error. Each case pairs an argument list with the exact line expected. The
 * simulation root cases cover a real home folder, a symlink that leads into it, and world-writable
 * temporary places.
 */
#include "Support/AgentProgram/AgentProcess.h"
#include "Support/PrivateFolder.h"
#include "Support/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace amb {
namespace {

namespace fs = std::filesystem;

TEST(AgentCommandLineTest, RefusalsAreOneLineOnStandardErrorAndStatus2)
{
    test::PrivateFolder folder;
    // Every run gets HOME set to this folder, so a --sim-root of it is refused because its
    // Applications would be a real user folder.
    const std::string home = (folder / "home").string();
    const std::string root = (folder / "sim").string();
    fs::create_directories(home);
    fs::create_directories(folder / "linked");
    // linked/Shared leads into home through this symlink, so a root at linked is refused, and the
    // message names the link path rather than home.
    fs::create_directory_symlink(home, folder / "linked/Shared");
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        {{}, "one of --vsock, --connect unix:<path>, --listen unix:<path> is required"},
        {{"--help"}, "unknown argument --help"},
        {{"--connect", "--vsock"}, "--connect needs a value"},
        {{"--connect", "tcp:127.0.0.1:5000"}, "--connect accepts unix:<path> endpoints only"},
        {{"--connect", "foo"}, "bad endpoint foo"},
        {{"--tcp-host", "127.0.0.1"}, "--tcp-host needs a private IPv4 address (e.g. 192.168.64.1)"},
        {{"--inject", "HID"}, "--inject pid|hid"},
        {{"--vsock", "--sim-root", root}, "--sim-root is for Simulation, not --vsock"},
        {{"--listen", "unix:/x.sock"}, "--connect/--listen need --sim-root <dir>"},
        {{"--listen", "unix:/x.sock", "--sim-root", root, "--inject", "hid"},
         "refusing to run: Simulation injects with postToPid only (HID events move the user's cursor)"},
        {{"--connect", "unix:/x.sock", "--sim-root", home}, "refusing to run: " + home + "/Applications is a real user folder"},
        {{"--connect", "unix:/x.sock", "--sim-root", (folder / "linked").string()},
         "refusing to run: " + (folder / "linked/Shared").string() + " is a real user folder"},
        {{"--connect", "unix:/x.sock", "--sim-root", "/tmp/sim"},
         "refusing to run: /tmp/sim/Applications is in a world-writable location"},
        {{"--connect", "unix:/x.sock", "--sim-root", "/dev/shm/sim"},
         "refusing to run: /dev/shm/sim/Applications is in a world-writable location"},
    };
    // Each case starts a fresh agent; the expected line is streamed into the status check so a
    // failure shows which case broke.
    for (const auto& c : cases) {
        const auto result = test::runProgram(test::agentProgramPath(), c.arguments, {{"HOME", home}});
        EXPECT_EQ(result.exitCode, 2) << c.line;
        EXPECT_EQ(result.err, "AmbrelAgent: " + c.line + "\n");
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
} // namespace amb
