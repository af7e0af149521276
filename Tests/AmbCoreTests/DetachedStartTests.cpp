#include "AmbCore/Support/ProcessRunner.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace amb {
namespace {

using namespace std::chrono_literals;

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool waitForFile(const std::filesystem::path& path)
{
    for (int i = 0; i < 3000; ++i) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The program runs in a session of its own with default signal handling and nothing of ours: even when this
// process blocks and ignores signals and holds a descriptor open without close-on-exec.
TEST(DetachedStart, TheProgramOutlivesUsWithNothingOfOursAndIsNeverOurChild)
{
    test::TempFolder folder;
    const auto report = folder / "report";
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    const auto oldHandler = std::signal(SIGUSR2, SIG_IGN);
    const int leaked = ::open("/dev/null", O_RDONLY);

    SpawnOptions options("sh", {"-c", "grep -E '^Sig(Blk|Ign):' /proc/self/status > \"$1.tmp\"; ls /proc/self/fd >> \"$1.tmp\"; "
                                      "ps -o sid= -p $$ >> \"$1.tmp\"; echo $$ >> \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 30",
                                "sh", report.string()});
    options.output = ChildStream::null;
    const pid_t pid = ProcessRunner::startDetached(options);

    ::close(leaked);
    std::signal(SIGUSR2, oldHandler);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    ASSERT_TRUE(waitForFile(report));
    std::istringstream lines(readFile(report));
    std::vector<std::string> words;
    for (std::string word; lines >> word;)
        words.push_back(word);
    // SigBlk: 0…, SigIgn: 0…, the descriptors 0 1 2 and the one ls reads with, the session, the pid.
    ASSERT_GE(words.size(), 6u);
    EXPECT_EQ(words[0], "SigBlk:");
    EXPECT_EQ(words[1], "0000000000000000");
    EXPECT_EQ(words[2], "SigIgn:");
    EXPECT_EQ(words[3], "0000000000000000");
    EXPECT_EQ(words.back(), std::to_string(pid));
    // A session of its own (led by the process that started it and left), not ours.
    EXPECT_NE(words[words.size() - 2], std::to_string(::getsid(0)));
    EXPECT_EQ(std::vector<std::string>(words.begin() + 4, words.end() - 2), (std::vector<std::string> {"0", "1", "2", "3"}));

    // Not our child: nothing to reap here, so no zombie is ever left.
    errno = 0;
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    ::kill(pid, SIGKILL);
}

TEST(DetachedStart, AProgramThatCannotStartThrows)
{
    test::TempFolder folder;
    EXPECT_THROW(ProcessRunner::startDetached(SpawnOptions(folder / "missing")), std::system_error);
    EXPECT_THROW(ProcessRunner::startDetached(SpawnOptions("no-such-program-anywhere")), std::system_error);
    SpawnOptions piped("true");
    piped.output = ChildStream::pipe;
    EXPECT_THROW(ProcessRunner::startDetached(piped), std::system_error);
}

} // namespace
} // namespace amb
