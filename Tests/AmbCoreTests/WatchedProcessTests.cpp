#include "AmbCore/Support/ProcessRunner.h"
#include "AmbCore/Support/WatchedProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <string>

namespace amb {
namespace {

using namespace std::chrono_literals;

// Waits up to a minute for the watched process to end.
bool endsWithinAMinute(const WatchedProcess& process)
{
    pollfd ended {process.descriptor(), POLLIN, 0};
    return ::poll(&ended, 1, 60'000) == 1;
}

// A `sleep` whose parent has already gone, so it is no child of ours; killed when the test ends.
class Orphan {
public:
    Orphan()
    {
        const auto result = ProcessRunner::run({"/bin/sh", {"-c", "sleep 600 </dev/null >/dev/null 2>&1 & echo $!"}},
                                               30s);
        pid_ = std::stoi(result.output);
        held_ = ProcessRunner::watch(pid_);
    }
    ~Orphan()
    {
        if (held_)
            held_->signal(SIGKILL);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::optional<WatchedProcess> held_;
};

TEST(WatchedProcess, HoldsAProcessThatIsNotOurChildUntilItEnds)
{
    const Orphan orphan;
    auto watched = ProcessRunner::watch(orphan.pid());
    ASSERT_TRUE(watched);
    EXPECT_EQ(watched->pid(), orphan.pid());
    EXPECT_FALSE(watched->hasEnded());

    // A second request from the same process is the same process; another process is not.
    const auto again = ProcessRunner::watch(orphan.pid());
    ASSERT_TRUE(again);
    EXPECT_TRUE(watched->sameProcess(*again));
    ChildProcess other({"sleep", {"600"}});
    const auto stranger = ProcessRunner::watch(other.pid());
    ASSERT_TRUE(stranger);
    EXPECT_FALSE(watched->sameProcess(*stranger));

    EXPECT_TRUE(watched->signal(SIGTERM));
    // The end is kept for whoever asks later; nothing had to listen when it came.
    ASSERT_TRUE(endsWithinAMinute(*watched));
    EXPECT_TRUE(watched->hasEnded());
    EXPECT_TRUE(again->hasEnded());
    EXPECT_FALSE(stranger->hasEnded());
}

TEST(WatchedProcess, AProcessThatIsGoneIsNeverSignalled)
{
    ChildProcess child({"sleep", {"600"}});
    const pid_t pid = child.pid();
    const auto watched = ProcessRunner::watch(pid);
    ASSERT_TRUE(watched);
    child.stop();
    EXPECT_TRUE(watched->hasEnded());
    EXPECT_FALSE(watched->signal(SIGTERM));
    EXPECT_FALSE(ProcessRunner::watch(-1));
    EXPECT_FALSE(ProcessRunner::watch(0));
}

} // namespace
} // namespace amb
