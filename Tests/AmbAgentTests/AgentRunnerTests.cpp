/*
 * Tests AgentRunner, which connects an AgentService to a host either by dialling endpoints or by
 * listening on a unix socket, against in-process TestHost and FakeHost peers and fake workers. The
 * fixture's hooks replace the runner's pause with a recorder that blocks from the seventh pause
 * until the stop token fires, record exit statuses instead of exiting, and cut the handshake
 * time-out to 200 ms, so back-off and exits can be read without long waits. The runner's thread
 * writes the recorded vectors while the test reads copies taken under pausesMutex. Tests cover the
 * channel plan, the dialled hellos, back-off, refused hosts, a lost control channel and
 * listen-mode admission.
 */
#include "Support/Agent/AgentTestSupport.h"
#include "FakeHost.h"
#include "FakeWorkers.h"
#include "TestHost.h"
#include "Support/Transport/TransportTestSupport.h"

#include "AmbAgent/AgentRunner.h"
#include "AmbAgent/AgentService.h"
#include "AmbStream/Transport/Sockets.h"
#include "AmbStream/Transport/WireConnection.h"
#include "Support/PrivateFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace amb {
namespace {

using namespace std::chrono_literals;
using M = ControlMessage;

class AgentRunnerTest : public ::testing::Test {
protected:
    // Built fresh for each runner, but every copy records into the fixture's shared vectors.
    AgentRunner::Hooks hooks()
    {
        AgentRunner::Hooks h;
        h.pause = [this](std::chrono::milliseconds pause, std::stop_token stop) {
            {
                std::lock_guard guard(pausesMutex);
                pauses.push_back(pause);
            }
            // After a few pauses the loop waits for the end of the test.
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            // The first six pauses return at once; from the seventh on, the wait's predicate is
            // always false, so only a stop request on the token ends it.
            if (pauseCount() > 6)
                cv.wait(lock, stop, [] { return false; });
        };
        // Called on the runner's thread.
        h.exit = [this](int status) {
            std::lock_guard guard(pausesMutex);
            exits.push_back(status);
        };
        // Kept short so a silent host in listen mode is dropped within the test's wait.
        h.handshakeTimeout = 200ms;
        return h;
    }
    // The three accessors copy or count under the lock because the runner's thread appends
    // concurrently.
    size_t pauseCount()
    {
        std::lock_guard guard(pausesMutex);
        return pauses.size();
    }
    std::vector<int> exitsSoFar()
    {
        std::lock_guard guard(pausesMutex);
        return exits;
    }
    std::vector<std::chrono::milliseconds> pausesSoFar()
    {
        std::lock_guard guard(pausesMutex);
        return pauses;
    }
    std::shared_ptr<AgentService> makeService(const AgentConfig& config)
    {
        AgentService::Hooks h;
        // Records the status the service itself would have exited with.
        h.exit = [this](int status) { serviceExits.push_back(status); };
        return AgentService::make(config, fakes.workers(), h);
    }
    AgentConfig dialling(std::vector<SocketEndpoint> endpoints, bool exitOnDisconnect = false)
    {
        // Simulation rooted in the private folder, so its safety checks pass.
        return AgentConfig::simulation(AgentConfig::Mode::Connect {std::move(endpoints)}, (folder / "sim").string(),
                                       exitOnDisconnect);
    }
    std::string socketPath() const { return (folder / "h.sock").string(); }

    test::PrivateFolder folder;
    test::FakeWorkers fakes;
    std::mutex pausesMutex;
    std::vector<std::chrono::milliseconds> pauses;
    // Read by the listen tests' peer check on the runner's side while the test flips it.
    std::atomic<bool> stranger = false;
    std::vector<int> exits;
    std::vector<int> serviceExits;
};

TEST(AgentRunnerPlanTest, ChannelsOfAnAttempt)
{
    const SocketEndpoint a = SocketEndpoint::Unix {"/a"}, b = SocketEndpoint::Unix {"/b"};
    const SocketEndpoint c = SocketEndpoint::Unix {"/c"}, d = SocketEndpoint::Unix {"/d"};
    using Plan = AgentRunner::Plan;
    // No endpoints plan nothing; one or two put all three channels on the first; with four, the
    // first three carry control, video and input and the fourth is unused.
    EXPECT_EQ(AgentRunner::plan({}), Plan {});
    EXPECT_EQ(AgentRunner::plan({a}), (Plan {{a, Channel::control}, {a, Channel::video}, {a, Channel::input}}));
    EXPECT_EQ(AgentRunner::plan({a, b}), (Plan {{a, Channel::control}, {a, Channel::video}, {a, Channel::input}}));
    EXPECT_EQ(AgentRunner::plan({a, b, c, d}), (Plan {{a, Channel::control}, {b, Channel::video}, {c, Channel::input}}));
}

TEST_F(AgentRunnerTest, DialsControlVideoAndInputEachWithItsHello)
{
    test::LogCapture log;
    test::TestHost host(socketPath());
    const auto config = dialling({SocketEndpoint::Unix {socketPath()}});
    auto service = makeService(config);
    // A window changes at every poll, from before the first channel exists.
    fakes.windowPoll->endless = true;
    service->startBackgroundWork();
    AgentRunner runner(config, service, hooks());
    runner.run();
    // Waits for three attached channels on the service side and three channel markers on the host
    // side.
    ASSERT_TRUE(test::spinUntil([&] { return service->attached().size() == 3 && host.markers().size() == 3; }));
    EXPECT_EQ(host.markers(), (std::vector<std::string> {"channel:control", "channel:video", "channel:input"}));
    // Each channel opens with a hello of ID 1, role agent and agentProto 2.
    for (size_t i = 0; i < 3; ++i) {
        const auto hello = host.at(i).received.front();
        EXPECT_EQ(hello.id, 1u);
        const Hello& sent = hello.message.get<M::hello>()->value;
        EXPECT_EQ(sent.role, Hello::Role::agent);
        EXPECT_EQ(sent.agentProto, 2);
    }
    // Window events follow the hello on the control channel only.
    ASSERT_TRUE(test::spinUntil([&] { return host.at(0).received.size() >= 3; }));
    // The first message after control's hello is a window event.
    EXPECT_TRUE(host.at(0).received[1].message.is<M::windowEvent>());
    std::vector<std::string> labels;
    for (const auto& channel : service->attached())
        labels.push_back(channel->connection()->label());
    EXPECT_EQ(labels, (std::vector<std::string> {"agent-channel:control", "agent-channel:video", "agent-channel:input"}));
    // Of the three attached channels only one counts as a control.
    EXPECT_EQ(service->controls().size(), 1u);
    EXPECT_TRUE(test::spinUntil([&] { return log.contains("connected to host on unix:" + socketPath()); }));
    // The first attempt succeeded, so the runner never paused.
    EXPECT_TRUE(pausesSoFar().empty());
    runner.stop();
}

TEST_F(AgentRunnerTest, FailedAttemptsBackOffFromHalfASecondToFive)
{
    test::LogCapture log;
    // Run twice, against a socket path where nobody listens and with no endpoints at all; both
    // must back off the same way.
    for (auto endpoints : {std::vector<SocketEndpoint> {SocketEndpoint::Unix {socketPath()}}, std::vector<SocketEndpoint> {}}) {
        {
            std::lock_guard guard(pausesMutex);
            pauses.clear();
        }
        const auto config = dialling(endpoints);
        AgentRunner runner(config, makeService(config), hooks());
        runner.run();
        ASSERT_TRUE(test::spinUntil([&] { return pauseCount() >= 7; }));
        // The pause doubles from 500 ms and is capped at 5000 ms, so the step after 4000 ms gives
        // 5000 instead of 8000.
        EXPECT_EQ(pausesSoFar(), (std::vector<std::chrono::milliseconds> {500ms, 1000ms, 2000ms, 4000ms, 5000ms, 5000ms, 5000ms}));
        runner.stop();
    }
    // Failed attempts leave no log line with the runner's ":runner]" tag.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find(":runner]"), std::string::npos) << line;
}

TEST_F(AgentRunnerTest, AHostThatIsNotRightEndsTheAttempt)
{
    struct Case {
        const char* name;
        std::function<void(test::TestHost&)> setUp;
        std::function<bool(int)> peerCheck;
        std::string logLine;
        std::vector<std::string> markers;
    };
    // A host speaking version 2 fails the handshake on control, a socket owned by another user is
    // refused before any channel is made, and the third case loses control during the input
    // handshake.
    const Case cases[] = {
        {"protocol 2", [](test::TestHost& host) { host.version = 2; }, nullptr, "handshake failed on channel:control", {"channel:control"}},
        {"another user", [](test::TestHost&) {}, [](int) { return false; }, "refused a host socket of another user", {}},
        // The control channel goes while the input channel shakes hands: nothing is armed, nothing logged.
        // The input hello is answered once the agent has seen the loss (its streams were told to stop).
        {"control lost", [this](test::TestHost& host) {
             // beforeReply runs before the host answers a channel's hello; index 2 is input.
             host.beforeReply = [this](test::TestHost& h, size_t index) {
                 if (index != 2)
                     return;
                 h.close(0);
                 // The input hello is held until the agent has told its streams to stop, so the
                 // loss is seen mid-handshake.
                 EXPECT_TRUE(test::eventually([this] { return fakes.streams->stopAllCount.load() > 0; }));
             };
         }, nullptr, "", {"channel:control", "channel:video", "channel:input"}},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        {
            std::lock_guard guard(pausesMutex);
            pauses.clear();
        }
        fakes.streams->stopAllCount = 0;
        test::TestHost host(socketPath());
        c.setUp(host);
        const auto config = dialling({SocketEndpoint::Unix {socketPath()}});
        auto h = hooks();
        // The peer check is replaced only in the case that gives one.
        if (c.peerCheck)
            h.peerIsThisUser = c.peerCheck;
        AgentRunner runner(config, makeService(config), h);
        runner.run();
        ASSERT_TRUE(test::spinUntil([&] { return pauseCount() >= 1; })) << c.name;
        // Each case counts as a failed attempt, so the first pause is 500 ms.
        EXPECT_EQ(pausesSoFar().front(), 500ms) << c.name;
        EXPECT_TRUE(test::eventually([&] { return host.count() >= 1; })) << c.name;
        // Later attempts may have begun meanwhile: the first one is what counts.
        auto markers = host.markers();
        // Cut to the expected length so channels of a later attempt do not spoil the comparison.
        markers.resize(std::min(markers.size(), c.markers.size()));
        EXPECT_EQ(markers, c.markers) << c.name;
        if (!c.logLine.empty()) {
            EXPECT_TRUE(test::spinUntil([&] { return log.contains(c.logLine); })) << c.name;
        }
        // No case may ever log a finished connection.
        EXPECT_FALSE(log.contains("connected to host")) << c.name;
        runner.stop();
    }
}

TEST_F(AgentRunnerTest, LosingTheControlChannelClosesTheRestAndDialsAgainAtOnce)
{
    for (bool exitOnDisconnect : {false, true}) {
        {
            std::lock_guard guard(pausesMutex);
            exits.clear();
        }
        test::TestHost host(socketPath());
        const auto config = dialling({SocketEndpoint::Unix {socketPath()}}, exitOnDisconnect);
        auto service = makeService(config);
        test::LogCapture log;
        AgentRunner runner(config, service, hooks());
        runner.run();
        ASSERT_TRUE(test::spinUntil([&] { return log.contains("connected to host"); }));
        host.close(0);
        // Losing control must close video and input as well.
        ASSERT_TRUE(test::spinUntil([&] { return host.at(1).closed && host.at(2).closed; }));
        if (exitOnDisconnect) {
            // With exitOnDisconnect the runner exits with 0 and the service reports 0 too.
            EXPECT_TRUE(test::spinUntil([&] { return !exitsSoFar().empty(); }));
            EXPECT_EQ(exitsSoFar(), std::vector<int> {0});
            EXPECT_TRUE(test::spinUntil([&] { return !serviceExits.empty() && serviceExits.front() == 0; }));
        } else {
            // Otherwise it dials again: six markers are two attempts of three channels, with no
            // pause between them.
            EXPECT_TRUE(test::spinUntil([&] { return host.markers().size() == 6; }));
            EXPECT_TRUE(exitsSoFar().empty());
        }
        EXPECT_TRUE(pausesSoFar().empty());
        runner.stop();
        // Cleared for the next setting; the runner exits vector is cleared at the top of the loop.
        serviceExits.clear();
    }
}

// Listen mode, in this process: a host connects and must say hello first.
class ListenTest : public AgentRunnerTest {
protected:
    void SetUp() override
    {
        // Listen on the socket path in Simulation, without exiting on disconnect.
        config = std::make_unique<AgentConfig>(AgentConfig::simulation(
            AgentConfig::Mode::Listen {SocketEndpoint::Unix {socketPath()}}, (folder / "sim").string(), false));
        service = makeService(*config);
        auto h = hooks();
        // Admits a peer only while stranger is false.
        h.peerIsThisUser = [this](int) { return !stranger.load(); };
        runner = std::make_unique<AgentRunner>(*config, service, h);
        runner->run();
        // Tests dial only after the socket file exists.
        ASSERT_TRUE(test::spinUntil([&] { return std::filesystem::exists(socketPath()); }));
    }
    void TearDown() override
    {
        runner->stop();
        runner.reset();
    }
    // The socket file appears a moment before the agent listens on it: a refused dial is tried again.
    std::unique_ptr<test::FakeHost> dial()
    {
        UniqueFd fd;
        EXPECT_TRUE(test::eventually([&] {
            try {
                fd = connectSocket(SocketEndpoint::Unix {socketPath()});
                return true;
            } catch (const std::exception&) {
                return false;
            }
        }));
        return std::make_unique<test::FakeHost>(std::move(fd));
    }
    // The agent's answer to the host's first message, or nothing when it closed the connection.
    std::optional<ControlMessage> firstExchange(test::FakeHost& host, ControlMessage message)
    {
        // The request runs on its own thread; an exception, such as a closed connection, becomes
        // nullopt.
        auto reply = std::async(std::launch::async, [&]() -> std::optional<ControlMessage> {
            try {
                return host.channel().request(message, std::chrono::seconds(5));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        });
        // Ready within the wait, whether answered or refused.
        EXPECT_TRUE(test::spinUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }));
        return reply.get();
    }

    std::unique_ptr<AgentConfig> config;
    std::shared_ptr<AgentService> service;
    std::unique_ptr<AgentRunner> runner;
};

TEST_F(ListenTest, AHostThatSaysHelloFirstIsServed)
{
    auto host = dial();
    // The hello lists channel:control and channel:video, and the same connection then serves as
    // the video connection.
    const auto reply = firstExchange(*host, M::hello{test::hostHello(1, {"channel:control", "channel:video"})});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, M(M::hello{AgentService::agentHelloBase()}));
    ASSERT_TRUE(test::spinUntil([&] { return service->controls().size() == 1; }));
    // The first admitted host is labelled host-1.
    EXPECT_EQ(service->controls()[0]->connection()->label(), "host-1");
    EXPECT_EQ(service->videoConnection(), service->controls()[0]->connection());
    // The handshake is decided: a second hello is a request like any other.
    EXPECT_EQ(firstExchange(*host, M::hello{test::hostHello(1)}), M(M::hello{AgentService::agentHelloBase()}));
    // value_or(ok) turns a missing reply into "ok", so only a real status answer passes.
    EXPECT_EQ(firstExchange(*host, M::status{}).value_or(M::ok{}).caseName(), "status");
}

TEST_F(ListenTest, AnythingButAHostHelloIsClosedUnanswered)
{
    // Refused openings: a request that is not hello, a hello of version 2, and a hello with the
    // agent role.
    for (const ControlMessage& first : {M(M::listApps{}), M(M::hello{test::hostHello(2)}),
                                         M(M::hello{Hello {1, Hello::Role::agent, "", "", "", {}, std::nullopt}})}) {
        auto host = dial();
        EXPECT_EQ(firstExchange(*host, first), std::nullopt) << test::json(first);
        EXPECT_TRUE(host->waitForClose());
    }
    // Silence is closed after the handshake time-out.
    auto silent = dial();
    // A host that never speaks is closed after the 200 ms handshake time-out.
    EXPECT_TRUE(test::spinUntil([&] { return silent->closed(); }));
    EXPECT_TRUE(service->attached().empty());
}

TEST_F(ListenTest, HostsOfAnotherUserAreRefused)
{
    test::LogCapture log;
    // With stranger set the connection is closed and logged, and once it is cleared the next host
    // is served.
    stranger = true;
    auto refused = dial();
    EXPECT_TRUE(refused->waitForClose());
    EXPECT_TRUE(test::spinUntil([&] { return log.contains("rejected a connection from another user"); }));
    stranger = false;
    auto admitted = dial();
    ASSERT_TRUE(firstExchange(*admitted, M::hello{test::hostHello(1)}));
    ASSERT_TRUE(test::spinUntil([&] { return service->controls().size() == 1; }));
    // The refused connection did not take the first label.
    EXPECT_EQ(service->controls()[0]->connection()->label(), "host-1");
}

TEST_F(AgentRunnerTest, ListeningNeedsAUnixSocket)
{
    test::LogCapture log;
    // A TCP endpoint for listening, which the runner turns down.
    const auto config = AgentConfig::simulation(AgentConfig::Mode::Listen {SocketEndpoint::Tcp {"127.0.0.1", 5000}},
                                                (folder / "sim").string(), false);
    AgentRunner runner(config, makeService(config), hooks());
    runner.run();
    EXPECT_TRUE(test::spinUntil([&] { return !exitsSoFar().empty(); }));
    // The runner exits with 1 and logs why.
    EXPECT_EQ(exitsSoFar(), std::vector<int> {1});
    EXPECT_TRUE(log.contains("cannot listen on tcp:127.0.0.1:5000 (unix sockets only)"));
    runner.stop();
}

} // namespace
} // namespace amb
