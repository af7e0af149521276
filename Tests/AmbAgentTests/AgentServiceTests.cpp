/*
 * Tests AgentService against fake hosts joined to it over socket pairs, with the fake workers
 * standing in for input, streams, windows and the app catalog. makeService builds a simulation
 * service whose exit hook records statuses instead of ending the process. Connection pairs a
 * service-side ControlChannel with a FakeHost. connect performs attach, start and openForPosts in
 * that order. ask sends a host request from another thread. The tests check which channel serves
 * controls, video and input, where replies and unprompted posts go, and what closing channels
 * stops.
 */
#include "Support/Agent/AgentTestSupport.h"
#include "FakeHost.h"
#include "FakeWorkers.h"

#include "AmbAgent/AgentService.h"
#include "AmbStream/Transport/ControlError.h"
#include "AmbStream/Transport/Sockets.h"
#include "AmbStream/Transport/WireConnection.h"

#include <gtest/gtest.h>

#include <future>

namespace amb {
namespace {

using namespace std::chrono_literals;
using M = ControlMessage;

// One connection between the service and a fake host.
struct Connection {
    // The service's end of the socket pair. The FakeHost owns the other end and answers or sends
    // from there.
    std::shared_ptr<ControlChannel> agent;
    std::unique_ptr<test::FakeHost> host;

    explicit Connection(const std::string& label)
    {
        auto [a, b] = socketPair();
        agent = ControlChannel::make(WireConnection::make(std::move(a), label));
        host = std::make_unique<test::FakeHost>(std::move(b));
    }
    // Closes the service's end when the connection goes out of scope, whether or not the test
    // already closed it.
    ~Connection() { agent->close(); }
};

class AgentServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<AgentService> makeService(bool exitOnDisconnect)
    {
        AgentService::Hooks hooks;
        // Collects exit statuses so a test can check that exit(0) was requested without the
        // process ending.
        hooks.exit = [this](int status) { exits.push_back(status); };
        // exitOnDisconnect decides whether losing the last control channel calls the exit hook,
        // which the close test checks both ways.
        return AgentService::make(
            AgentConfig::simulation(AgentConfig::Mode::Connect {{SocketEndpoint::Unix {"/a.sock"}}}, "/srv/sim",
                                    exitOnDisconnect),
            fakes.workers(), hooks);
    }
    // Attaches, starts and opens the connection for posts, as the runner does once the hello is over.
    void connect(AgentService& service, Connection& connection, std::set<Channel> channels)
    {
        // Attaching alone does not let unprompted messages through. The window and clipboard test
        // shows a channel that is only attached and started receives none.
        service.attach(connection.agent, channels);
        connection.agent->start();
        service.openForPosts(connection.agent);
    }
    // A request from the host, answered while the main thread keeps serving.
    ControlMessage ask(Connection& connection, ControlMessage message)
    {
        // The lambda captures by reference, which holds because get() below waits for it before
        // this function returns. The request gives up after 5 s.
        auto reply = std::async(std::launch::async, [&] { return connection.host->channel().request(message, std::chrono::seconds(5)); });
        // If the spin gives up, the expectation fails but get() still waits for the request to
        // end.
        EXPECT_TRUE(test::spinUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }));
        // get() rethrows a ControlError raised by the request, which the refusal cases catch.
        return reply.get();
    }

    test::FakeWorkers fakes;
    std::vector<int> exits;
};

TEST_F(AgentServiceTest, ChannelsServeWhatTheyWereAttachedFor)
{
    auto service = makeService(false);
    Connection any("any"), second("second"), input("input"), video("video"), control("control");
    service->attach(any.agent, {});
    service->attach(second.agent, {});
    service->attach(input.agent, {Channel::input});
    // Channels attached with an empty set serve every channel, in attach order. The input-only
    // channel is not a control.
    EXPECT_EQ(service->controls(), (std::vector {any.agent, second.agent}));
    // With no video-only channel yet, the first any-channel connection carries video.
    EXPECT_EQ(service->videoConnection(), any.agent->connection());
    service->attach(video.agent, {Channel::video});
    service->attach(control.agent, {Channel::control});
    // A channel attached for video takes video over from the any-channel connection.
    EXPECT_EQ(service->videoConnection(), video.agent->connection());
    EXPECT_EQ(service->controls(), (std::vector {any.agent, second.agent, control.agent}));
    EXPECT_EQ(service->attached().size(), 5u);

    // Input goes straight to the input path, on whichever channel it comes.
    input.agent->start();
    InputEvent key {};
    key.kind = InputEvent::Kind::keyDown;
    key.sequence = 5;
    // Sent as a bare wire message rather than a request, so no reply is awaited. Success shows up
    // only as an injection in the fake input worker.
    input.host->channel().connection()->send(WireMessage(WireMessage::input{key}));
    EXPECT_TRUE(test::spinUntil([&] { return fakes.input->injectedCount() == 1; }));
}

TEST_F(AgentServiceTest, EachRequestIsAnsweredOnItsOwnChannel)
{
    auto service = makeService(false);
    Connection first("first"), second("second");
    connect(*service, first, {Channel::control});
    connect(*service, second, {});
    fakes.catalog->apps = {GuestApp {"com.example.a", "A", "/srv/sim/Applications/A.app", std::nullopt, false, std::nullopt}};
    // The second channel was attached with an empty set, yet it answers a control request itself.
    EXPECT_EQ(ask(second, M::listApps{}), M(M::appList{fakes.catalog->apps}));
    // The host's Hello is empty, yet the reply is agentHelloBase, so the answer does not echo the
    // request.
    EXPECT_EQ(ask(first, M::hello{Hello {}}), M(M::hello{AgentService::agentHelloBase()}));
    try {
        // A rect with a negative component is refused. The refusal reaches the host as a
        // ControlError with kind "failed" and a "badRequest" text.
        ask(first, M::windowAction{WindowAction {5, WindowAction::Kind::move, WireRect {0, 0, -1, 0}}});
        ADD_FAILURE() << "refused action answered";
    } catch (const ControlError& error) {
        EXPECT_EQ(error.info, (ErrorInfo {"failed", "badRequest: window frame out of range"}));
    }
    try {
        // ok is a reply type, so sending it as a request gets an "unsupported" error.
        ask(first, M::ok{});
        ADD_FAILURE() << "reply answered";
    } catch (const ControlError& error) {
        EXPECT_EQ(error.info, (ErrorInfo {"failed", "unsupported: agent does not handle ok"}));
    }
}

TEST_F(AgentServiceTest, UnpromptedMessagesWaitUntilTheHelloIsOver)
{
    auto service = makeService(false);
    Connection early("early"), late("late");
    connect(*service, early, {Channel::control});
    service->attach(late.agent, {Channel::control});
    late.agent->start();

    // trackWindows polls once and turns this created event into a windowEvent post.
    fakes.windowPoll->next = {WindowEvent {WindowEvent::Kind::created, GuestWindow {}}};
    service->trackWindows();
    service->postClipboard(ClipboardPayload {Hello::Role::agent, 1, {}});
    ASSERT_TRUE(early.host->waitForReceived(2));
    const auto first = early.host->received();
    EXPECT_TRUE(first[0].message.is<M::windowEvent>());
    EXPECT_TRUE(first[1].message.is<M::clipboard>());
    // Consecutive ids show that nothing else was sent between the two posts.
    EXPECT_EQ(first[0].id + 1, first[1].id);

    // A reply travels behind anything sent before it: once it is in, nothing else is on its way.
    EXPECT_EQ(ask(late, M::clipboard{}), M(M::ok{}));
    EXPECT_TRUE(late.host->received().empty());
}

TEST_F(AgentServiceTest, UnpromptedMessagesSkipClosedChannels)
{
    auto service = makeService(false);
    Connection gone("gone"), stays("stays");
    connect(*service, gone, {Channel::control});
    connect(*service, stays, {Channel::control});
    gone.host->channel().close();
    // Waits until the close has reached the other end before posting, so the post meets a closed
    // channel.
    ASSERT_TRUE(gone.host->waitForClose());
    service->postWindowEvent(WindowEvent {});
    EXPECT_TRUE(stays.host->waitForReceived(1));
}

TEST_F(AgentServiceTest, ClosingTheLastControlChannelStopsStreamsAndEndsASimulation)
{
    // One fixture serves both passes, so the counters and exits shared with the fakes are reset
    // each time.
    for (bool exitOnDisconnect : {false, true}) {
        exits.clear();
        fakes.streams->stopAllCount = 0;
        fakes.streams->stoppedOn.clear();
        auto service = makeService(exitOnDisconnect);
        Connection control("control"), video("video"), input("input"), other("other");
        connect(*service, control, {Channel::control});
        connect(*service, video, {Channel::video});
        connect(*service, input, {Channel::input});
        connect(*service, other, {Channel::control});

        // The video connection goes: its streams stop, and the service forgets it.
        const auto videoConnection = video.agent->connection();
        video.host->channel().close();
        ASSERT_TRUE(test::spinUntil([&] { return service->videoConnection() == nullptr; }));
        // Only the video connection's streams stop. stopAll is not called while control channels
        // remain.
        EXPECT_EQ(fakes.streams->stoppedOn, std::vector {videoConnection});
        EXPECT_EQ(service->attached().size(), 3u);

        // One close prunes every channel whose connection is already closed.
        input.agent->close();
        input.agent->setOnClose(nullptr);
        other.host->channel().close();
        ASSERT_TRUE(test::spinUntil([&] { return service->attached().size() == 1; }));
        EXPECT_EQ(service->controls(), std::vector {control.agent});
        EXPECT_EQ(fakes.streams->stopAllCount, 0);
        EXPECT_TRUE(exits.empty());

        control.host->channel().close();
        ASSERT_TRUE(test::spinUntil([&] { return service->controls().empty(); }));
        EXPECT_EQ(fakes.streams->stopAllCount, 1);
        // The last control channel's close stops all streams once. It requests exit status 0 only
        // when exitOnDisconnect is set.
        EXPECT_EQ(exits, exitOnDisconnect ? std::vector<int> {0} : std::vector<int> {});
    }
}

TEST_F(AgentServiceTest, BackgroundWorkPollsWindowsAtOnceAndOnATimer)
{
    auto service = makeService(false);
    service->startBackgroundWork();
    // Read straight after the call, so the first poll happens synchronously inside
    // startBackgroundWork. Later polls come from the timer.
    EXPECT_EQ(fakes.windowPoll->polls, 1);
    EXPECT_TRUE(test::spinUntil([&] { return fakes.windowPoll->polls >= 3; }));
}

} // namespace
} // namespace amb
