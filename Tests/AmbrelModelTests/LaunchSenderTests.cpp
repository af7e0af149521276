#include "Ambrel/App/LaunchSender.h"

#include "AmbCore/Support/ChildProcess.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace amb {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sender is looked at while it waits for the answer; one that went away cannot be told from a stranger that
// took over its process id, so it counts as unknown.
TEST(LaunchSenderTest, ASenderIsToldOnlyWhileItWaits)
{
    test::TempFolder temp;
    const fs::path socket = temp / "app.sock";
    LaunchSocket::Listener listener(socket);

    std::thread waiting([&] { EXPECT_TRUE(LaunchSocket::send(socket, "ambrel://launch?bundle=a", 2s, 60s)); });
    auto request = listener.accept(10s);
    ASSERT_TRUE(request);
    const auto sender = LaunchSender::identify(*request);
    waiting.join(); // answered: a sender left waiting would hold this for a minute
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->application.pid, ::getpid());
    EXPECT_FALSE(sender->application.bundleURL) << "this test program lies in no app bundle";
    EXPECT_TRUE(sender->process);

    ASSERT_TRUE(LaunchSocket::send(socket, "ambrel://launch?bundle=a", 2s, 0ms));
    auto gone = listener.accept(10s);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(LaunchSender::identify(*gone));
}

TEST(LaunchSenderTest, RunningApplicationsAreThisUsersProgramsInsideAppBundles)
{
    test::TempFolder temp;
    const fs::path program = temp / "Sleeper.app/Contents/MacOS/sleep";
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/sleep", program);
    ChildProcess sleeper(SpawnOptions(program, {"600"}));

    std::optional<RunningApplication> found;
    for (const auto& running : LaunchSender::runningApplications()) {
        EXPECT_TRUE(running.bundleURL);
        if (running.pid == sleeper.pid())
            found = running;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bundleURL, temp / "Sleeper.app");
    EXPECT_TRUE(LaunchSender::hold(*found));
    EXPECT_FALSE(LaunchSender::hold({found->pid, temp / "Other.app"})) << "the process runs another program";
}

} // namespace
} // namespace amb
