/*
 * Tests AgentAcceptor, which takes agent sockets and builds a link once a control connection
 * greets it, and AgentLink, which carries video, input and control traffic over that link.
 * FakeAgent plays the agent side of one socket pair: it hands the host end to the acceptor, then
 * sends hellos over a ControlChannel on its own end. Video and input channels that greet before
 * control are parked and joined into the link later, and a newer channel of the same kind closes
 * the one it replaces. A refused hello gets a handshake error, its socket is closed and the reason
 * is logged.
 */
#include "AmbCore/Wire/ControlMessage.h"
#include "AmbStream/Agent/AgentAcceptor.h"
#include "AmbStream/Agent/AmbrelVersion.h"
#include "AmbStream/Transport/ControlError.h"
#include "AmbStream/Transport/Sockets.h"
#include "Support/Transport/TransportTestSupport.h"

#include <future>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace amb {
namespace {

using namespace std::chrono_literals;

Hello helloWith(std::vector<std::string> capabilities, Hello::Role role = Hello::Role::agent, int64_t version = 1)
{
    // Builds an agent hello with the given capabilities, role and protocol version; only
    // capabilities starting with "channel:" pick the connection's channel.
    return Hello {version, role, std::string(AmbrelVersion::string), "test", "x86_64", std::move(capabilities), 2};
}

Hello hostHello()
{
    // The acceptor's own hello, which it sends back as the reply to an accepted agent hello.
    return Hello {1, Hello::Role::host, std::string(AmbrelVersion::string), "test", "x86_64", {"simulation"}, {}};
}

// The agent's end of one accepted socket.
struct FakeAgent {
    std::shared_ptr<ControlChannel> channel;
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the close handler under mutex; waitClosed waits on changed until it is true.
    bool closed = false;

    FakeAgent(AgentAcceptor& acceptor, const std::string& label, std::optional<Channel> expected = std::nullopt)
    {
        // The acceptor takes the host end with the label and the port's expected channel, if any;
        // the agent end becomes its own channel named "agent-" plus the label.
        auto [host, agent] = socketPair();
        acceptor.accept(std::move(host), label, expected);
        channel = ControlChannel::make(WireConnection::make(std::move(agent), "agent-" + label));
        // The close handler is in place before start, so a close reported by the reader thread is
        // not missed.
        channel->setOnClose([this](std::exception_ptr) {
            std::lock_guard g(mutex);
            closed = true;
            changed.notify_all();
        });
        channel->start();
    }
    // The close handler refers to this object: wait for it before going.
    ~FakeAgent()
    {
        channel->close();
        waitClosed();
    }

    // Sends a hello request with a 5 s timeout and returns the reply; a refusal throws
    // ControlError.
    ControlMessage hello(const Hello& hello) { return channel->request(ControlMessage(ControlMessage::hello{hello}), std::chrono::seconds(5)); }
    bool waitClosed(std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock g(mutex);
        // Returns false if no close arrived within the timeout.
        return changed.wait_for(g, timeout, [&] { return closed; });
    }
};

ErrorInfo refusalOf(FakeAgent& agent, const Hello& hello)
{
    try {
        agent.hello(hello);
    } catch (const ControlError& error) {
        return error.info;
    }
    // An accepted hello gives an empty ErrorInfo, which fails any comparison with a refusal.
    return {};
}

TEST(Channel, RawValuesAndHelloChannels)
{
    EXPECT_EQ(Channels::fromRaw("channel:video"), Channel::video);
    // Raw channel names are case-sensitive, and Channels::of keeps only the capabilities naming a
    // channel.
    EXPECT_EQ(Channels::fromRaw("Channel:video"), std::nullopt);
    EXPECT_EQ(Channels::of(helloWith({"h264", "channel:input", "raw"})), std::set<Channel> {Channel::input});
    EXPECT_TRUE(Channels::of(helloWith({"h264"})).empty());
}

TEST(AgentAcceptor, RefusesWrongHellos)
{
    test::LogCapture log;
    auto acceptor = AgentAcceptor::make(hostHello());
    // A wrong version, a host role or a message other than hello all get the same reason; on a
    // port expecting video, a hello for control or with no channel is refused.
    const struct {
        const char* name;
        ControlMessage message;
        std::optional<Channel> expected;
        std::string reason;
    } cases[] = {
        {"version 2", ControlMessage(ControlMessage::hello{helloWith({"channel:control"}, Hello::Role::agent, 2)}), {},
         "expected agent hello v1"},
        {"host role", ControlMessage(ControlMessage::hello{helloWith({"channel:control"}, Hello::Role::host)}), {},
         "expected agent hello v1"},
        {"no hello", ControlMessage(ControlMessage::listApps{}), {}, "expected agent hello v1"},
        {"control on the video port", ControlMessage(ControlMessage::hello{helloWith({"channel:control"})}), Channel::video,
         "channel does not match port (channel:video)"},
        {"no channel on the video port", ControlMessage(ControlMessage::hello{helloWith({})}), Channel::video,
         "channel does not match port (channel:video)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAgent agent(*acceptor, c.name, c.expected);
        try {
            agent.channel->request(c.message, std::chrono::seconds(5));
            ADD_FAILURE() << "accepted";
        } catch (const ControlError& error) {
            EXPECT_EQ(error.info, (ErrorInfo {"handshake", c.reason}));
        }
        // Each refusal also closes the socket from the host side.
        EXPECT_TRUE(agent.waitClosed());
        EXPECT_TRUE(log.contains("refused agent connection: " + c.reason));
    }
    // No refused connection leaves a link behind.
    EXPECT_EQ(acceptor->currentLink(), nullptr);
}

TEST(AgentAcceptor, JoinsParkedChannelsIntoTheLink)
{
    auto acceptor = AgentAcceptor::make(hostHello());
    FakeAgent firstVideo(*acceptor, "v1");
    FakeAgent video(*acceptor, "v2");
    FakeAgent input(*acceptor, "i");
    FakeAgent control(*acceptor, "c");
    // A parked video channel's hello is answered with the host's hello even though no link exists
    // yet.
    EXPECT_EQ(firstVideo.hello(helloWith({"channel:video"})), ControlMessage(ControlMessage::hello{hostHello()}));
    video.hello(helloWith({"channel:video"}));
    EXPECT_TRUE(firstVideo.waitClosed()) << "a replaced parked video channel is closed";
    input.hello(helloWith({"channel:input"}));

    // Started before the control hello, so it shows waitForLink blocking until the link appears.
    auto waiting = std::async(std::launch::async, [&] { return acceptor->waitForLink(std::chrono::seconds(5)); });
    control.hello(helloWith({"h264", "channel:control"}));
    auto link = waiting.get();
    ASSERT_TRUE(link);
    EXPECT_EQ(acceptor->waitForLink(std::chrono::milliseconds(10)), link) << "a live link is returned at once";
    // The link keeps the control connection's hello, and the video and input channels parked
    // before it are joined in.
    EXPECT_EQ(link->agentHello(), helloWith({"h264", "channel:control"}));
    ASSERT_TRUE(link->video());
    ASSERT_TRUE(link->input());

    std::promise<uint32_t> frame;
    link->onVideo([&](const VideoFrameHeader& header, const Bytes&) { frame.set_value(header.streamID); });
    VideoFrameHeader header {};
    header.streamID = 42;
    header.codec = VideoCodec::h264;
    header.width = 16;
    header.height = 16;
    // A frame sent on the agent's video channel reaches the handler set on the link.
    video.channel->connection()->send(WireMessage(WireMessage::video{header, Bytes {0, 0, 1}}));
    auto arrived = frame.get_future();
    ASSERT_EQ(arrived.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(arrived.get(), 42u);
    // Whoever replaces the handler is handed the one it replaced, to put it back later.
    const auto previous = link->onVideo(nullptr);
    EXPECT_TRUE(previous);
    // The handler put back replaces the null one set just before, so what comes back is empty.
    EXPECT_FALSE(link->onVideo(previous));
}

TEST(AgentAcceptor, ReplacedChannelsOfALiveLinkAreClosed)
{
    auto acceptor = AgentAcceptor::make(hostHello());
    FakeAgent control(*acceptor, "c");
    control.hello(helloWith({"channel:control"}));
    FakeAgent video(*acceptor, "v");
    video.hello(helloWith({"channel:video"}));
    FakeAgent input(*acceptor, "i");
    input.hello(helloWith({"channel:input"}));
    FakeAgent video2(*acceptor, "v2");
    video2.hello(helloWith({"channel:video"}));
    FakeAgent input2(*acceptor, "i2");
    input2.hello(helloWith({"channel:input"}));
    // Once the link exists, a second video or input channel closes the one it replaces; the link
    // then holds the new host-side connections, labelled as passed to accept.
    EXPECT_TRUE(video.waitClosed());
    EXPECT_TRUE(input.waitClosed());
    auto link = acceptor->currentLink();
    EXPECT_EQ(link->video()->connection()->label(), "v2");
    EXPECT_EQ(link->input()->connection()->label(), "i2");
}

TEST(AgentAcceptor, OneLiveControlConnectionAtATime)
{
    auto acceptor = AgentAcceptor::make(hostHello());
    FakeAgent first(*acceptor, "first");
    first.hello(helloWith({"channel:control"}));
    auto link = acceptor->currentLink();

    FakeAgent second(*acceptor, "second");
    // While the first control connection is open, a second control hello is refused and the link
    // stays the same.
    EXPECT_EQ(refusalOf(second, helloWith({"channel:control"})),
              (ErrorInfo {"handshake", "an agent is already connected"}));
    EXPECT_EQ(acceptor->currentLink(), link);

    first.channel->close();
    // Waits for the host side to see the close before a new control connection can take over.
    ASSERT_TRUE(test::eventually([&] { return link->control()->connection()->isClosed(); }));
    auto waiting = std::async(std::launch::async, [&] { return acceptor->waitForLink(std::chrono::seconds(5)); });
    FakeAgent third(*acceptor, "third");
    // A hello naming no channel counts as control on a port that expects none, and it forms a new
    // link.
    third.hello(helloWith({}));
    auto next = waiting.get();
    EXPECT_NE(next, link);
    EXPECT_EQ(next->control()->connection()->label(), "third");
}

TEST(AgentAcceptor, WaitForLinkTimesOut)
{
    auto acceptor = AgentAcceptor::make(hostHello());
    try {
        acceptor->waitForLink(std::chrono::milliseconds(50));
        ADD_FAILURE();
    } catch (const ControlError& error) {
        // 50 ms shows as 0 s in the message.
        EXPECT_EQ(error.info, (ErrorInfo {"timeout", "guest agent did not connect within 0 s"}));
    }
    try {
        // The most negative duration also ends in the timeout error, showing 0 s.
        acceptor->waitForLink(std::chrono::milliseconds::min());
        ADD_FAILURE();
    } catch (const ControlError& error) {
        EXPECT_EQ(error.info, (ErrorInfo {"timeout", "guest agent did not connect within 0 s"}));
    }
}

TEST(AgentAcceptor, SilentConnectionsTimeOutAndAreBounded)
{
    test::LogCapture log;
    // A 2 s handshake timeout keeps the test short; silent connections are closed once it passes.
    auto acceptor = AgentAcceptor::make(hostHello(), std::chrono::seconds(2));
    std::vector<std::unique_ptr<FakeAgent>> silent;
    for (int i = 0; i < 8; ++i)
        silent.push_back(std::make_unique<FakeAgent>(*acceptor, "silent-" + std::to_string(i)));
    // With eight handshakes open the ninth is dropped at once, which the 1 s wait, shorter than
    // the 2 s timeout, confirms.
    FakeAgent ninth(*acceptor, "ninth");
    EXPECT_TRUE(ninth.waitClosed(1s));
    EXPECT_TRUE(log.contains("too many pending agent handshakes; dropping ninth"));
    for (auto& agent : silent)
        EXPECT_TRUE(agent->waitClosed());
    EXPECT_TRUE(log.contains("agent connection silent-0 sent no hello; closed"));

    // The open handshakes are gone, so a new connection is served.
    FakeAgent late(*acceptor, "late");
    EXPECT_EQ(late.hello(helloWith({"channel:control"})), ControlMessage(ControlMessage::hello{hostHello()}));
}

TEST(AgentAcceptor, OversizedFirstMessageEndsTheConnection)
{
    test::LogCapture log;
    auto acceptor = AgentAcceptor::make(hostHello());
    FakeAgent agent(*acceptor, "big");
    // A capability of 70000 characters makes the first message too large; the host treats it as a
    // protocol error and closes.
    Hello big = helloWith({"channel:control", std::string(70000, 'x')});
    EXPECT_ANY_THROW(agent.hello(big));
    EXPECT_TRUE(agent.waitClosed());
    EXPECT_TRUE(log.contains("big: protocol error"));
}

TEST(AgentLink, InputIsThinnedWhileTheSocketStalls)
{
    auto acceptor = AgentAcceptor::make(hostHello());
    FakeAgent control(*acceptor, "c");
    control.hello(helloWith({"channel:control"}));
    auto link = acceptor->currentLink();

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> keys {0};
    std::atomic<int> moves {0};
    std::atomic<int> keyUps {0};
    std::atomic<int> videos {0};
    // The agent blocks inside its frame handler on the first video frame until release, so it
    // stops reading and the host's sends back up.
    control.channel->setOnFrame([&](const WireMessage& message) {
        // videos++ == 0 is true only for the first video frame, so only that one blocks.
        if (message.get<WireMessage::video>() && videos++ == 0)
            released.wait(); // the agent stops reading: the socket fills up
        if (auto* event = message.get<WireMessage::input>()) {
            if (event->event.kind == InputEvent::Kind::keyUp)
                ++keyUps;
            else
                ++(event->event.kind == InputEvent::Kind::mouseMove ? moves : keys);
        }
    });
    // Before an input channel exists, input travels on the control connection.
    auto connection = link->control()->connection();
    VideoFrameHeader header {};
    header.codec = VideoCodec::h264;
    header.width = 16;
    header.height = 16;
    connection->send(WireMessage(WireMessage::video{header, Bytes(16)}));
    // Small socket buffers, and a frame larger than both, so that the send blocks.
    const int small = 64 * 1024;
    ::setsockopt(connection->nativeHandleForTesting(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(control.channel->connection()->nativeHandleForTesting(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // 2 << 20 is 2,097,152 bytes, far above the 64 KiB buffers, so this send blocks while the
    // agent is stalled.
    std::thread stalled([&] { connection->send(WireMessage(WireMessage::video{header, Bytes(2 << 20)})); });
    // Stalled once the bytes waiting in the socket stop changing: the sender is blocked holding the write lock.
    int previous = -1;
    int steady = 0;
    ASSERT_TRUE(test::eventually([&] {
        int queued = 0;
        ::ioctl(connection->nativeHandleForTesting(), TIOCOUTQ, &queued);
        // Counts polls in a row with the same non-zero queue size; five in a row, 20 ms apart,
        // count as stalled.
        steady = queued > 0 && queued == previous ? steady + 1 : 0;
        previous = queued;
        std::this_thread::sleep_for(20ms);
        return steady >= 5;
    }, 30s));

    InputEvent key {};
    key.kind = InputEvent::Kind::keyDown;
    InputEvent move {};
    move.kind = InputEvent::Kind::mouseMove;
    for (int i = 0; i < 32; ++i)
        link->sendInput(key);
    link->sendInput(move); // 32 pending: a move is dropped
    for (int i = 0; i < 300; ++i)
        link->sendInput(key); // up to 256 pending in all
    link->sendInput(move);
    release.set_value();
    stalled.join();
    // Of the 332 keys sent while stalled, 256 get through, and neither move does.
    ASSERT_TRUE(test::eventually([&] { return keys == 256; }, 30s));
    // Input leaves in order: once a later event has arrived, nothing sent before it is still on the way.
    InputEvent keyUp {};
    keyUp.kind = InputEvent::Kind::keyUp;
    // The keyUp is a marker: input stays in order, so once it arrives no earlier key is still on
    // the way and the counts are final.
    link->sendInput(keyUp);
    ASSERT_TRUE(test::eventually([&] { return keyUps == 1; }, 30s));
    EXPECT_EQ(keys, 256);
    EXPECT_EQ(moves, 0);

    // Once an input channel has joined, input travels there.
    FakeAgent input(*acceptor, "i");
    std::atomic<int> onInput {0};
    // Counts only input frames that arrive on the new channel.
    input.channel->setOnFrame([&](const WireMessage& message) { onInput += message.get<WireMessage::input>() != nullptr; });
    input.hello(helloWith({"channel:input"}));
    link->sendInput(key);
    EXPECT_TRUE(test::eventually([&] { return onInput == 1; }, 30s));
}

TEST(AgentLink, InvalidatedLinkReachesNoHandler)
{
    auto acceptor = AgentAcceptor::make(hostHello());
    FakeAgent control(*acceptor, "c");
    control.hello(helloWith({"channel:control"}));
    auto link = acceptor->currentLink();
    std::atomic<int> events {0};
    link->onEvent([&](const ControlEnvelope&) { ++events; });
    control.channel->post(ControlMessage(ControlMessage::ok{}));
    ASSERT_TRUE(test::eventually([&] { return events == 1; }));
    // After invalidate, events arriving on the control channel reach no handler.
    link->invalidate();
    // The host answers the ping after it has dispatched the post before it, so the pong marks its arrival.
    std::promise<void> pong;
    control.channel->setOnFrame([&](const WireMessage& message) {
        if (message == WireMessage(WireMessage::pong{1}))
            pong.set_value();
    });
    control.channel->post(ControlMessage(ControlMessage::ok{}));
    control.channel->connection()->send(WireMessage(WireMessage::ping{1}));
    ASSERT_EQ(pong.get_future().wait_for(5s), std::future_status::ready);
    // Still 1: the post sent after invalidate was dispatched before the pong and reached no
    // handler.
    EXPECT_EQ(events, 1);
}

} // namespace
} // namespace amb
