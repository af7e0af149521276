/*
 * Tests Relaunch: command builds a /bin/sh call that polls until a pid is gone, then execs a path
 * passed as $0, and start, run in a forked child, relaunches whatever file sits at that path once
 * the child has ended. A pipe holds the child open so the parent can swap the program file before
 * the child exits. Timestamps then show the new program started no earlier than the old process
 * was reaped.
 */
#include "Ambrel/App/Relaunch.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace amb {
namespace {

namespace fs = std::filesystem;

void writeScript(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
    fs::permissions(file, fs::perms::owner_all);
}

std::int64_t nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(RelaunchTest, TheScriptTakesThePathAsAnArgumentNeverAsText)
{
    // A path with quotes and $(…) would break or run code if pasted into the script text; here it
    // must arrive untouched as its own argument, which the script reads as "$0".
    const auto options = Relaunch::command("/opt/it's \"odd\"/$(boom)/Ambrel", 4242);
    EXPECT_EQ(options.program, "/bin/sh");
    ASSERT_EQ(options.arguments.size(), 3u);
    EXPECT_EQ(options.arguments[0], "-c");
    EXPECT_EQ(options.arguments[1], "while kill -0 4242 2>/dev/null; do sleep 0.3; done; exec \"$0\"");
    EXPECT_EQ(options.arguments[2], "/opt/it's \"odd\"/$(boom)/Ambrel");
}

TEST(RelaunchTest, StartsThePathTakenAtStartOnceTheProcessHasEnded)
{
    test::TempFolder temp;
    const fs::path program = temp / "program";
    const fs::path marker = temp / "marker";
    // The first program would write "old"; reading "new" later shows the file is read at relaunch,
    // not when start is called.
    writeScript(program, "#!/bin/sh\necho old > '" + marker.string() + "'\n");

    // A process that asks for its restart, then ends when the test lets it.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child closes its copy of the write end so that its read returns end-of-file once the
    // parent closes the last write end at the right moment.
    if (child == 0) {
        ::close(gate[1]);
        const bool started = Relaunch::start(program);
        char byte;
        [[maybe_unused]] auto got = ::read(gate[0], &byte, 1);
        ::_exit(started ? 0 : 1);
    }
    ::close(gate[0]);
    // An upgrade replaces the file while the old process still runs.
    const fs::path replacement = temp / "program.new";
    // Written whole, then named: the test reads it once it exists.
    writeScript(replacement, "#!/bin/sh\necho \"new $(date +%s%N)\" > '" + marker.string() + ".part' && mv '"
                                 + marker.string() + ".part' '" + marker.string() + "'\n");
    // rename swaps the file while the child still runs, as an upgrade would.
    fs::rename(replacement, program);
    ::close(gate[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Taken after reaping, on the same system clock the new script reads through date, so the
    // comparison below shows the wait loop held the start back.
    const std::int64_t ended = nowNanoseconds();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The relaunch runs detached and polls every 0.3 s, so the marker may appear a while after the
    // child ends; up to 30 s are allowed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(marker);
    std::string word;
    std::int64_t startedAt = 0;
    in >> word >> startedAt;
    EXPECT_EQ(word, "new");
    EXPECT_GE(startedAt, ended) << "the new process starts only after the old one ended";
}

} // namespace
} // namespace amb
