/*
 * Tests SimulatedGuestBackend, which launches an agent program, waits for it to dial a Unix socket
 * numbered per process, and returns a shared AgentLink that carries control requests, video and
 * input. Each test runs with a fresh temporary folder, and Folders' root is redirected into it for
 * the test's lifetime. The tests cover starting and stopping with their progress texts, a restart
 * after the agent has died, failures when the agent is missing, never dials or exits early, a
 * forced kill of an agent that ignores termination, refusal of peers run by another user, and the
 * mapping of host paths to guest paths. Counts of descriptors and threads confirm that stop gives
 * back everything start took.
 */
#include "AmbCore/Support/ChildProcess.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Wire/ControlMessage.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/BackendError.h"
#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "AmbStream/Transport/ControlError.h"
#include "AmbStream/Transport/SocketEndpoint.h"
#include "AmbStream/Transport/Sockets.h"
#include "Support/TempFolder.h"
#include "Support/Transport/TransportTestSupport.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The fixture gives each test an empty folder, with Folders' root pointed at its "root" subfolder
// until the test ends.
class SimulatedGuestBackendTest : public ::testing::Test {
protected:
    SimulatedGuestBackendTest() : scoped(temp / "root") {}

    std::unique_ptr<SimulatedGuestBackend> makeBackend(std::vector<std::string> extra = {})
    {
        return std::make_unique<SimulatedGuestBackend>(temp / "guest", test::fixtureAgentPath(), std::move(extra));
    }

    // temp is declared before scoped, so it is constructed first and the constructor's initializer
    // can already use it.
    test::TempFolder temp;
    Folders::ScopedRoot scoped;
};

// Runs start, collecting every progress text it reports, and hands the link back through the
// out-parameter so the caller can check both.
std::vector<std::string> progressOf(SimulatedGuestBackend& backend, std::shared_ptr<AgentLink>& link)
{
    std::vector<std::string> texts;
    link = backend.start([&](const std::string& text) { texts.push_back(text); });
    return texts;
}

TEST_F(SimulatedGuestBackendTest, StartsTheAgentAndServesItsLink)
{
    // Taken before the backend exists. The check after the inner scope expects both counts to
    // return to these values once backend and link are destroyed.
    const int descriptors = test::openDescriptorCount();
    const int threads = test::threadCount();
    {
        auto backend = makeBackend();
        std::shared_ptr<AgentLink> link;
        EXPECT_EQ(progressOf(*backend, link),
                  (std::vector<std::string> {"Starting the simulated virtual Mac…", "The virtual Mac is ready."}));
        ASSERT_TRUE(link);
        EXPECT_TRUE(backend->isRunning());
        EXPECT_TRUE(fs::is_directory(temp / "guest" / "Applications"));
        EXPECT_TRUE(fs::is_directory(temp / "guest" / "Shared"));
        EXPECT_EQ(link->agentHello().role, Hello::Role::agent);
        // The video and input channels may attach after start returns, so they are polled rather
        // than checked once.
        EXPECT_TRUE(test::eventually([&] { return link->video() && link->input(); }));

        // A second start on a running backend reports no progress and returns the very same link
        // object.
        std::shared_ptr<AgentLink> again;
        EXPECT_TRUE(progressOf(*backend, again).empty());
        EXPECT_EQ(again, link);

        // Replies overtake each other: the fixture answers quitApp after pid milliseconds.
        auto slow = std::async(std::launch::async, [&] { return link->control()->request(ControlMessage(ControlMessage::quitApp{300}), std::chrono::seconds(5)); });
        auto fast = std::async(std::launch::async, [&] { return link->control()->request(ControlMessage(ControlMessage::quitApp{1}), std::chrono::seconds(5)); });
        // The fixture answers quitApp{300} after 300 ms and quitApp{1} after 1 ms. The fast reply
        // must be ready within 250 ms while the slow one is still pending, which shows replies are
        // matched to their requests rather than delivered in order.
        EXPECT_EQ(fast.wait_for(250ms), std::future_status::ready);
        EXPECT_EQ(fast.get(), ControlMessage(ControlMessage::ok{}));
        EXPECT_EQ(slow.get(), ControlMessage(ControlMessage::ok{}));

        try {
            // No reply arrives within 100 ms, so request throws ControlError with code "timeout"
            // and the limit shown in seconds.
            link->control()->request(ControlMessage(ControlMessage::pressMenu{1, {0}}), std::chrono::milliseconds(100));
            ADD_FAILURE();
        } catch (const ControlError& error) {
            EXPECT_EQ(error.info, (ErrorInfo {"timeout", "no reply to pressMenu within 0.1 s"}));
        }

        // Video from the agent's video channel, input to its input channel.
        std::promise<uint32_t> frame;
        link->onVideo([&](const VideoFrameHeader& header, const Bytes&) { frame.set_value(header.streamID); });
        // Asking for a keyframe on stream 9 makes the agent send one frame, and the video handler
        // reports that frame's stream id.
        link->control()->request(ControlMessage(ControlMessage::requestKeyframe{9}), std::chrono::seconds(5));
        auto stream = frame.get_future();
        ASSERT_EQ(stream.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(stream.get(), 9u);
        InputEvent key {};
        key.kind = InputEvent::Kind::keyDown;
        // Two identical keyDown events go through the input channel. The status request is then
        // retried until the agent reports activeStreams equal to {2}.
        link->sendInput(key);
        link->sendInput(key);
        EXPECT_TRUE(test::eventually([&] {
            auto reply = link->control()->request(ControlMessage(ControlMessage::status{std::nullopt}), std::chrono::seconds(5));
            const auto* status = reply.get<ControlMessage::status>();
            return status && status->value && status->value->activeStreams == std::vector<uint32_t> {2};
        }));

        // stop closes the control connection and removes the socket file, so later requests fail
        // with code "closed" instead of waiting.
        backend->stop();
        EXPECT_FALSE(backend->isRunning());
        EXPECT_TRUE(link->control()->connection()->isClosed());
        EXPECT_FALSE(fs::exists(backend->socketPath()));
        try {
            link->control()->request(ControlMessage(ControlMessage::listApps{}), std::chrono::seconds(5));
            ADD_FAILURE();
        } catch (const ControlError& error) {
            EXPECT_EQ(error.info.code, "closed");
        }
    }
    // Checked after the inner scope has ended, when the backend and every copy of the link are
    // gone.
    EXPECT_TRUE(test::returnsTo(descriptors, threads));
}

TEST_F(SimulatedGuestBackendTest, SocketPathsAreNumberedPerProcess)
{
    auto first = makeBackend();
    auto second = makeBackend();
    // Paths take the form <temporary>/ambsim-<pid>-<n>.sock, with n counted across all backends of
    // this process. For example, if first gets 4, second gets 5.
    const auto prefix = (Folders::temporary() / ("ambsim-" + std::to_string(::getpid()) + "-")).string();
    ASSERT_EQ(first->socketPath().rfind(prefix, 0), 0u);
    // stoi stops at the first non-digit, so it reads n from "<n>.sock".
    const int n = std::stoi(first->socketPath().substr(prefix.size()));
    EXPECT_EQ(second->socketPath(), prefix + std::to_string(n + 1) + ".sock");
}

TEST_F(SimulatedGuestBackendTest, RestartsAfterTheAgentDied)
{
    // --exit-after-hello makes the fixture agent quit right after its greeting, so the backend
    // soon reports that it is no longer running.
    auto backend = makeBackend({"--exit-after-hello"});
    auto link = backend->start(nullptr);
    ASSERT_TRUE(test::eventually([&] { return !backend->isRunning(); }));
    // start on a backend whose agent has died launches a new agent and returns a new link. The old
    // link's connection is closed, and the socket file exists again for the new agent.
    auto next = backend->start(nullptr);
    EXPECT_NE(next, link);
    EXPECT_TRUE(link->control()->connection()->isClosed());
    EXPECT_TRUE(fs::exists(backend->socketPath()));
    backend->stop();
}

TEST_F(SimulatedGuestBackendTest, MissingAgent)
{
    // The agent path does not exist, so start throws agentMissing carrying that path before the
    // guest folder is created. stop on the never-started backend then does nothing.
    SimulatedGuestBackend backend(temp / "guest", temp / "no-agent");
    try {
        backend.start(nullptr);
        ADD_FAILURE();
    } catch (const BackendError& error) {
        EXPECT_EQ(error.kind(), BackendError::Kind::agentMissing);
        EXPECT_EQ(error.payload(), (temp / "no-agent").string());
    }
    EXPECT_FALSE(fs::exists(temp / "guest"));
    backend.stop();
}

TEST_F(SimulatedGuestBackendTest, AgentThatNeverDialsTimesOut)
{
    // /bin/sleep ignores the agent's options and never dials.
    fs::create_directories(temp / "bin");
    // A script that execs sleep gives an agent that runs but never connects. The shortened link
    // timeout keeps the test quick.
    const fs::path agent = temp / "bin" / "agent";
    std::ofstream(agent) << "#!/bin/sh\nexec sleep 30\n";
    fs::permissions(agent, fs::perms::owner_all);
    SimulatedGuestBackend backend(temp / "guest", agent);
    backend.setLinkTimeoutForTesting(std::chrono::milliseconds(200));
    try {
        backend.start(nullptr);
        ADD_FAILURE();
    } catch (const ControlError& error) {
        // The message gives the limit in whole seconds, so a limit of 200 ms appears as "0 s".
        EXPECT_EQ(error.info, (ErrorInfo {"timeout", "guest agent did not connect within 0 s"}));
    }
    EXPECT_FALSE(backend.isRunning());
}

// An agent that ends before it dials fails the start at once (not after the 15 s wait) with its own last line.
TEST_F(SimulatedGuestBackendTest, AnAgentThatEndsBeforeDiallingFailsTheStartWithItsReason)
{
    fs::create_directories(temp / "bin");
    const fs::path agent = temp / "bin" / "agent";
    // The script writes two lines to stderr and exits with 2. Only the last line goes into the
    // error, together with the exit code.
    std::ofstream(agent) << "#!/bin/sh\necho 'starting' >&2\n"
                            "echo 'AmbrelAgent: refusing to run: /tmp/x is in a world-writable location' >&2\nexit 2\n";
    fs::permissions(agent, fs::perms::owner_all);
    SimulatedGuestBackend backend(temp / "guest", agent);
    try {
        backend.start(nullptr);
        ADD_FAILURE();
    } catch (const BackendError& error) {
        EXPECT_EQ(error.kind(), BackendError::Kind::failed);
        EXPECT_EQ(error.description(), "guest agent ended before it connected (exit code 2): AmbrelAgent: refusing "
                                       "to run: /tmp/x is in a world-writable location");
    }
    EXPECT_FALSE(backend.isRunning());
}

TEST_F(SimulatedGuestBackendTest, StopKillsAnAgentThatIgnoresTermination)
{
    const fs::path pidFile = temp / "agent.pid";
    // --ignore-term makes the fixture ignore termination, and --pid-file makes it record its pid
    // so the test can check afterwards that the process is gone.
    auto backend = makeBackend({"--ignore-term", "--pid-file", pidFile.string()});
    auto link = backend->start(nullptr);
    ASSERT_TRUE(test::eventually([&] { return link->video() && link->input(); }));
    const auto started = std::chrono::steady_clock::now();
    backend->stop();
    const auto took = std::chrono::steady_clock::now() - started;
    // A stop taking at least 1.5 s shows that stop waited out a grace period before killing the
    // agent.
    EXPECT_GE(took, 1500ms);
    EXPECT_FALSE(backend->isRunning());
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    // Ended and reaped by the time stop returned.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(SimulatedGuestBackendTest, DefaultRootLiesInTheDataFolder)
{
    // The default root must be a direct child of the data folder, and its path must begin with the
    // application support folder.
    const auto root = SimulatedGuestBackend::defaultRoot();
    EXPECT_EQ(root.parent_path(), Folders::dataFolder());
    EXPECT_EQ(root.string().rfind(Folders::applicationSupport().string(), 0), 0u) << root;
}

TEST_F(SimulatedGuestBackendTest, PeersOfAnotherUserAreRefused)
{
    // Only root can run a peer under another uid (65534 here), so the test is skipped otherwise.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to start a peer of another user";
    auto backend = makeBackend();
    auto link = backend->start(nullptr);
    // Open the way to the socket so that only the peer check stands between the other user and the agent link.
    ::chmod(backend->socketPath().c_str(), 0777);
    // Opens every folder from the socket's folder up to the temp folder. The loop ends once the
    // path becomes shorter than the temp folder's path.
    for (fs::path p = fs::path(backend->socketPath()).parent_path(); p.string().size() >= temp.path().string().size();
         p = p.parent_path())
        ::chmod(p.c_str(), 0755);

    // Started without a shell, so that the test program may lie in a path with blanks.
    ChildProcess other(SpawnOptions(test::fixtureAgentPath(),
                                    {"--connect", "unix:" + backend->socketPath(), "--as-uid", "65534"}));
    // The stream message states the rule: an exit code of 0 stands for the other user's connection
    // being closed without any reply.
    EXPECT_EQ(other.wait(), ExitStatus::exited(0)) << "the other user's connection must be closed without a word";

    // The refused peer did not use up a number: a garbage-sending peer of ours is the fourth.
    test::LogCapture log;
    // Connections from our own uid are numbered. Because the refused peer took no number, this raw
    // connection is expected to appear in the log as sim-agent-4.
    auto fd = connectSocket(SocketEndpoint::Unix {backend->socketPath()});
    ::send(fd.get(), "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL);
    EXPECT_TRUE(log.waitFor("sim-agent-4: protocol error"));
    // After both the refused peer and the garbage peer, the original link still answers requests.
    EXPECT_EQ(link->control()->request(ControlMessage(ControlMessage::quitApp{1}), std::chrono::seconds(5)), ControlMessage(ControlMessage::ok{}));
    backend->stop();
}

TEST_F(SimulatedGuestBackendTest, SharedEntriesAndGuestPaths)
{
    auto backend = makeBackend();
    fs::create_directories(temp / "guest" / "Shared");
    fs::create_directories(temp / "docs");
    const std::string shared = fs::canonical(temp / "guest" / "Shared").string();
    // setUserFolders adds named host folders to share. sharedEntries lists the guest's Shared
    // folder first and the user folders after it.
    backend->setUserFolders({{"Docs", fs::canonical(temp / "docs").string()}});
    const auto entries = backend->sharedEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (SharedFolder {"Ambrel", shared}));
    // guestPath maps a host path under any shared folder to that folder's canonical path plus the
    // rest of the path. Paths outside every shared folder give nullopt.
    EXPECT_EQ(backend->guestPath(temp / "guest" / "Shared" / "a.txt"), shared + "/a.txt");
    EXPECT_EQ(backend->guestPath(temp / "docs" / "b"), fs::canonical(temp / "docs").string() + "/b");
    EXPECT_EQ(backend->guestPath(temp / "elsewhere"), std::nullopt);
    EXPECT_EQ(backend->displayName(), "Simulation");
    EXPECT_TRUE(backend->isSimulation());
    // stop on a backend that was never started returns without doing anything.
    backend->stop(); // idle: nothing to do
    EXPECT_FALSE(backend->isRunning());
}

} // namespace
} // namespace amb
