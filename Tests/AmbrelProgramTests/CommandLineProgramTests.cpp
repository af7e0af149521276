/*
 * Runs Ambrel as a child process in command-line mode and checks its printed lines, its exit codes
 * and the agent process it starts. Each test shares a ProgramUser built from the display named in
 * AMB_TEST_DISPLAY, and SetUp skips the test when that variable is unset or empty. The interrupt
 * test puts a script that only sleeps where the agent is expected, reads the agent's signal masks
 * from /proc, then sends SIGINT and expects exit code 130 with the agent gone.
 */
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

std::string testDisplay()
{
    const char* display = std::getenv("AMB_TEST_DISPLAY");
    // An unset variable yields an empty string, which SetUp treats as the reason to skip.
    return display ? display : "";
}

bool hasLine(const Finished& run, const std::string& prefix)
{
    // Matches on a prefix, at any position in the output, because the lines carry varying tails.
    return std::any_of(run.lines.begin(), run.lines.end(), [&](const auto& line) { return line.starts_with(prefix); });
}

class CommandLineProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (testDisplay().empty())
            GTEST_SKIP() << "the agent needs AMB_TEST_DISPLAY";
    }
    // Member initializers run before SetUp, so the user is built even for a skipped test, with an
    // empty display name.
    ProgramUser user {testDisplay()};
};

TEST_F(CommandLineProgramTest, AloneItPrintsTheUsageLinesAndExits2)
{
    const Finished run = runAmbrel(user, {"--cli"});
    EXPECT_EQ(run.exitCode, 2);
    // Checking the count first keeps lines[0] and lines[1] in range.
    ASSERT_EQ(run.lines.size(), 2u) << run.errors;
    EXPECT_EQ(run.lines[0], "usage: Ambrel --cli status|create-vm|restore-image|start|stop|restart|wait-setup|vsock-ping|"
                            "install-guest-tools|bench|app-test|latency-onscreen [options]");
    EXPECT_EQ(run.lines[1], "       Ambrel --cli session <step> --then <step> …   (one process: the VM lives as long as "
                            "the session)");
}

TEST_F(CommandLineProgramTest, StartShowsTheAgentsHello)
{
    const Finished run = runAmbrel(user, {"--cli", "start"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_FALSE(run.lines.empty());
    EXPECT_TRUE(run.lines.front().starts_with("AMBREL: "));
    EXPECT_TRUE(hasLine(run, "AGENT_HELLO: ")) << run.errors;
    EXPECT_EQ(run.lines.back(), "RESULT: OK — simulated guest started");
}

TEST_F(CommandLineProgramTest, ASessionRunsItsStepsInOneProcess)
{
    const Finished run = runAmbrel(user, {"--cli", "session", "start", "--then", "status", "--then", "stop"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<std::string> expected = {"STEP: 1/3 start", "RESULT: OK — simulated guest started",
                                               "STEP: 2/3 status", "SIMULATION: true",
                                               "AGENT: screenRecording=", "RESULT: OK — status printed",
                                               "STEP: 3/3 stop", "RESULT: OK — guest stopped",
                                               "RESULT: OK — session: 3 steps OK"};
    // In this order, with other lines between.
    auto at = run.lines.begin();
    for (const auto& prefix : expected) {
        // Each search starts at the previous match, so the prefixes must appear in the listed
        // order.
        at = std::find_if(at, run.lines.end(), [&](const auto& line) { return line.starts_with(prefix); });
        ASSERT_NE(at, run.lines.end()) << prefix << "\n" << run.errors;
    }
    EXPECT_TRUE(hasLine(run, "TRANSPORT: sim-agent"));
}

// An agent that never answers holds the start; an interrupt then ends the run without leaving it behind, and
// the agent had started with every signal unblocked and none ignored.
TEST_F(CommandLineProgramTest, AnInterruptDuringStartExits130AndLeavesNoAgent)
{
    const fs::path programs = user.folder / "programs";
    fs::create_directories(programs);
    // Ambrel is linked into a folder beside a script named AmbrelAgent that never answers.
    fs::create_symlink(AMB_AMBREL, programs / "Ambrel");
    {
        std::ofstream script(programs / "AmbrelAgent");
        script << "#!/bin/sh\nexec sleep 600\n";
    }
    // owner_all gives the owner read, write and execute, so the script can run.
    fs::permissions(programs / "AmbrelAgent", fs::perms::owner_all);

    SpawnOptions options(programs / "Ambrel", {"--cli", "start"});
    options.environment = user.environment(true);
    options.inheritInput = false;
    options.output = ChildStream::pipe;
    ChildProcess ambrel(options);
    // With value_or(""), a read that times out fails the assertion instead of throwing.
    ASSERT_TRUE(ambrel.readLine(std::chrono::seconds(60)).value_or("").starts_with("AMBREL: "));
    pid_t agent = -1;
    ASSERT_TRUE(waitFor([&] {
        for (const pid_t child : childrenOf(ambrel.pid())) {
            // The script uses exec, so the child's command name is "sleep".
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            if (comm >> name && name == "sleep")
                agent = child;
        }
        return agent > 0;
    }));
    // Signals 32 and 33 are the C library's own: its posix_spawn leaves them ignored in every child.
    constexpr std::uint64_t libraryOwn = (1ull << 31) | (1ull << 32);
    // SigBlk and SigIgn are hex masks where signal n is bit n-1, so signals 32 and 33 are bits 31
    // and 32. The "ffff" default makes a missing field fail the check.
    EXPECT_EQ(std::stoull(statusField(agent, "SigBlk").value_or("ffff"), nullptr, 16), 0u);
    EXPECT_EQ(std::stoull(statusField(agent, "SigIgn").value_or("ffff"), nullptr, 16) & ~libraryOwn, 0u);

    ambrel.signal(SIGINT);
    EXPECT_EQ(ambrel.readLine(std::chrono::seconds(60)), "RESULT: FAIL(130) — interrupted; suspending the guest");
    const ExitStatus status = ambrel.wait();
    EXPECT_EQ(status.exitCode(), 130);
    // Ambrel must take the agent down with it, so the agent's process has to disappear.
    EXPECT_TRUE(waitFor([&] { return !processExists(agent); }));
}

} // namespace
} // namespace amb::test
