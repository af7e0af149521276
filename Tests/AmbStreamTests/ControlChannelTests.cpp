/*
 * Tests ControlChannel over a connected socket pair, with one channel standing for each program.
 * Requests, posts and asynchronous posts draw ids from one counter, and replies are matched to
 * requests by id. Timeouts, peer errors, closes, failed writes and throwing handlers each end
 * waiting requests in a set way. Pings are answered by the channel itself, and unsolicited
 * envelopes reach only the handler set when they arrive.
 */
#include "AmbCore/Wire/ControlMessage.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "AmbStream/Transport/ControlError.h"
#include "AmbStream/Transport/SocketError.h"
#include "AmbStream/Transport/Sockets.h"
#include "Support/Transport/TransportTestSupport.h"

#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>

namespace amb {
namespace {

using namespace std::chrono_literals;

// Two channels over one socket pair; `peer` stands for the other program.
struct ChannelPair {
    std::shared_ptr<ControlChannel> ours;
    std::shared_ptr<ControlChannel> peer;

    ChannelPair()
    {
        auto [a, b] = socketPair();
        ours = ControlChannel::make(WireConnection::make(std::move(a), "ours"));
        peer = ControlChannel::make(WireConnection::make(std::move(b), "peer"));
    }
    // Closes both channels when the test ends, whatever state it left them in.
    ~ChannelPair()
    {
        ours->close();
        peer->close();
    }
};

// Collects envelopes or frames handed to a handler.
template <typename T>
struct Inbox {
    std::mutex mutex;
    std::condition_variable added;
    std::vector<T> items;
    // The returned handler refers to this Inbox, which must outlive every use of it.
    std::function<void(const T&)> handler()
    {
        return [this](const T& item) {
            std::lock_guard g(mutex);
            items.push_back(item);
            added.notify_all();
        };
    }
    bool waitFor(size_t n)
    {
        std::unique_lock g(mutex);
        // Returns false if fewer than n items arrived within 5 s.
        return added.wait_for(g, 5s, [&] { return items.size() >= n; });
    }
};

ControlError controlErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ControlError& error) {
        return error;
    }
    ADD_FAILURE() << "no ControlError";
    // Reached only when f throws nothing; the failure is already recorded.
    return ControlError("", "");
}

TEST(ControlChannel, IdsComeFromOneCounterAndRepliesMatchThem)
{
    ChannelPair pair;
    Inbox<ControlEnvelope> seen;
    pair.peer->setOnUnsolicited([&, peer = pair.peer.get()](const ControlEnvelope& envelope) {
        seen.handler()(envelope);
        // The peer answers only listApps requests; posts get no reply.
        if (envelope.message.is<ControlMessage::listApps>())
            peer->reply(envelope, ControlMessage(ControlMessage::ok{}));
    });
    pair.ours->start();
    pair.peer->start();

    EXPECT_EQ(pair.ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::seconds(5)), ControlMessage(ControlMessage::ok{}));
    pair.ours->post(ControlMessage(ControlMessage::ok{}));
    pair.ours->postAsync(ControlMessage(ControlMessage::ok{}));
    ASSERT_TRUE(seen.waitFor(3));
    // The request, the post and the asynchronous post take ids 1, 2 and 3 in order from one
    // counter.
    EXPECT_EQ(seen.items[0].id, 1u);
    EXPECT_EQ(seen.items[1].id, 2u);
    EXPECT_EQ(seen.items[2].id, 3u);

    pair.ours->setNextIDForTesting(UINT32_MAX);
    pair.ours->post(ControlMessage(ControlMessage::ok{}));
    ASSERT_TRUE(seen.waitFor(4));
    // With the counter set to UINT32_MAX, the next post carries 1, neither UINT32_MAX nor 0.
    EXPECT_EQ(seen.items[3].id, 1u);
}

TEST(ControlChannel, RepliesMayComeOutOfOrder)
{
    ChannelPair pair;
    std::mutex held;
    std::vector<ControlEnvelope> requests;
    std::condition_variable arrived;
    pair.peer->setOnUnsolicited([&](const ControlEnvelope& envelope) {
        std::lock_guard g(held);
        requests.push_back(envelope);
        arrived.notify_all();
    });
    pair.ours->start();
    pair.peer->start();

    auto first = std::async(std::launch::async, [&] { return pair.ours->request(ControlMessage(ControlMessage::getMenu{1}), std::chrono::seconds(5)); });
    auto second = std::async(std::launch::async, [&] { return pair.ours->request(ControlMessage(ControlMessage::getMenu{2}), std::chrono::seconds(5)); });
    {
        std::unique_lock g(held);
        // Both requests must reach the peer before any reply is sent, so the test controls the
        // order of replies.
        ASSERT_TRUE(arrived.wait_for(g, 5s, [&] { return requests.size() == 2; }));
    }
    // Answer the later request first; each caller still gets its own answer.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        pair.peer->reply(*it, ControlMessage(ControlMessage::quitApp{it->message.get<ControlMessage::getMenu>()->pid}));
    // Each caller gets the reply whose replyTo matches its own id, whatever order the replies came
    // in.
    EXPECT_EQ(first.get(), ControlMessage(ControlMessage::quitApp{1}));
    EXPECT_EQ(second.get(), ControlMessage(ControlMessage::quitApp{2}));
}

TEST(ControlChannel, TimeOutAndLateReply)
{
    ChannelPair pair;
    std::optional<ControlEnvelope> request;
    std::mutex m;
    pair.peer->setOnUnsolicited([&](const ControlEnvelope& envelope) {
        std::lock_guard g(m);
        request = envelope;
    });
    Inbox<ControlEnvelope> late;
    pair.ours->setOnUnsolicited(late.handler());
    pair.ours->start();
    pair.peer->start();

    const auto error = controlErrorOf([&] { pair.ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::milliseconds(50)); });
    // 50 ms appears as 0.05 s in the timeout message.
    EXPECT_EQ(error.info, (ErrorInfo {"timeout", "no reply to listApps within 0.05 s"}));
    // The peer's reader thread sets request, so it is read under the same mutex.
    std::lock_guard g(m);
    ASSERT_TRUE(request);
    pair.peer->reply(*request, ControlMessage(ControlMessage::ok{}));
    ASSERT_TRUE(late.waitFor(1));
    // A reply arriving after its request timed out goes to the unsolicited handler, still carrying
    // replyTo.
    EXPECT_EQ(late.items[0].replyTo, request->id);
}

TEST(ControlChannel, SecondsText)
{
    // Whole seconds still show one decimal place.
    EXPECT_EQ(ControlChannel::secondsText(std::chrono::seconds(10)), "10.0");
    EXPECT_EQ(ControlChannel::secondsText(std::chrono::seconds(600)), "600.0");
    EXPECT_EQ(ControlChannel::secondsText(std::chrono::milliseconds(500)), "0.5");
    // Beyond any sensible wait, or below none: bounded before it becomes a deadline or a text.
    EXPECT_EQ(ControlChannel::secondsText(std::chrono::milliseconds::max()), "31536000.0");
    EXPECT_EQ(ControlChannel::secondsText(std::chrono::milliseconds(-5)), "0.0");
}

TEST(ControlChannel, NegativeTimeOutFailsAtOnceAndHugeOnesDoNotOverflow)
{
    ChannelPair pair;
    pair.ours->start();
    const auto error = controlErrorOf(
        [&] { pair.ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::milliseconds::min()); });
    // The most negative timeout fails at once with 0.0 s.
    EXPECT_EQ(error.info, (ErrorInfo {"timeout", "no reply to listApps within 0.0 s"}));
    // A far deadline is a deadline like any other: the reply still arrives.
    Inbox<ControlEnvelope> requests;
    pair.peer->setOnUnsolicited(requests.handler());
    pair.peer->start();
    auto waiting = std::async(std::launch::async, [&] {
        return pair.ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::milliseconds::max());
    });
    // The timed-out request was still sent, so the peer holds two requests once started; the reply
    // answers the second, at index 1.
    ASSERT_TRUE(requests.waitFor(2));
    pair.peer->reply(requests.items[1], ControlMessage(ControlMessage::ok{}));
    EXPECT_EQ(waiting.get(), ControlMessage(ControlMessage::ok{}));
}

TEST(ControlChannel, PeerErrorBecomesControlError)
{
    ChannelPair pair;
    pair.peer->setOnUnsolicited([peer = pair.peer.get()](const ControlEnvelope& envelope) {
        peer->reply(envelope, ControlMessage(ControlMessage::error{ErrorInfo {"failed", "no such app"}}));
    });
    pair.ours->start();
    pair.peer->start();
    const auto error = controlErrorOf([&] { pair.ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::seconds(5)); });
    EXPECT_EQ(error.info, (ErrorInfo {"failed", "no such app"}));
    EXPECT_EQ(error.description(), "failed: no such app");
}

TEST(ControlChannel, PeerClosingFailsEveryWaitingRequest)
{
    // Counted before the pair exists so that anything it leaves open shows after it is destroyed.
    const int descriptors = test::openDescriptorCount();
    const int threads = test::threadCount();
    {
        ChannelPair pair;
        std::atomic<int> arrived {0};
        pair.peer->setOnUnsolicited([&](const ControlEnvelope&) { ++arrived; });
        std::atomic<int> closes {0};
        // Starts as a non-null exception, so the later check shows the handler actually stored a
        // null one.
        std::exception_ptr closeError = std::make_exception_ptr(0);
        pair.ours->setOnClose([&](std::exception_ptr e) {
            closeError = e;
            ++closes;
        });
        pair.ours->start();
        pair.peer->start();
        auto first = std::async(std::launch::async, [&] { return pair.ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::seconds(5)); });
        auto second = std::async(std::launch::async, [&] { return pair.ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::seconds(5)); });
        ASSERT_TRUE(test::eventually([&] { return arrived == 2; }));
        pair.peer->close();
        for (auto* waiting : {&first, &second})
            EXPECT_EQ(controlErrorOf([&] { waiting->get(); }).info, (ErrorInfo {"closed", "connection closed"}));
        ASSERT_TRUE(test::eventually([&] { return closes == 1; }));
        // An orderly close from the peer reports no exception, and the close handler runs once.
        EXPECT_EQ(closeError, nullptr);
        // Requests after the close fail at once with the same code.
        EXPECT_EQ(controlErrorOf([&] { pair.ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::seconds(5)); }).info.code, "closed");
    }
    // With the pair gone, descriptor and thread counts must return to their starting values.
    EXPECT_TRUE(test::returnsTo(descriptors, threads));
}

// A request right after our own close fails as "closed", whether or not the reader has reported the close yet.
TEST(ControlChannel, ARequestRightAfterOurCloseFailsAsClosed)
{
    // Repeated rounds cover both orders of the race between the request and the reader noticing
    // the close.
    for (int round = 0; round < 20; ++round) {
        ChannelPair pair;
        pair.ours->start();
        pair.peer->start();
        pair.ours->connection()->close();
        // Closing the connection directly, not the channel, must still make the next request fail
        // as closed.
        EXPECT_EQ(controlErrorOf([&] { pair.ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::seconds(5)); }).info,
                  (ErrorInfo {"closed", "connection closed"}));
    }
}

TEST(ControlChannel, AFailedWriteFailsWaitingRequests)
{
    auto [a, peer] = socketPair();
    auto ours = ControlChannel::make(WireConnection::make(std::move(a), "ours"));
    ours->start();
    auto waiting = std::async(std::launch::async, [&] { return ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::seconds(5)); });
    char first[16];
    // Reads the 16-byte header of the first request, so the peer is known to have received it.
    ASSERT_EQ(::recv(peer.get(), first, sizeof first, MSG_WAITALL), 16);
    // The peer stops reading but stays connected: only the next write can notice, and it must end the connection.
    ::shutdown(peer.get(), SHUT_RD);
    // This request's write fails, throws SocketError and closes the connection.
    EXPECT_THROW(ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::seconds(5)), SocketError);
    // The earlier request waiting for a reply fails with the same SocketError type.
    EXPECT_THROW(waiting.get(), SocketError);
    EXPECT_TRUE(ours->connection()->isClosed());
}

TEST(ControlChannel, PingsAreAnsweredAndPongsGoToFrames)
{
    ChannelPair pair;
    Inbox<WireMessage> ourFrames;
    Inbox<WireMessage> peerFrames;
    Inbox<ControlEnvelope> ourEnvelopes;
    pair.ours->setOnFrame(ourFrames.handler());
    pair.ours->setOnUnsolicited(ourEnvelopes.handler());
    pair.peer->setOnFrame(peerFrames.handler());
    pair.ours->start();
    pair.peer->start();
    // The peer sends a raw ping frame, not an envelope; our channel answers it with a pong
    // carrying the same value.
    pair.peer->connection()->send(WireMessage(WireMessage::ping{7}));
    ASSERT_TRUE(peerFrames.waitFor(1));
    EXPECT_EQ(peerFrames.items[0], WireMessage(WireMessage::pong{7}));
    // Our reader has finished with the ping once it hands on the post that followed it.
    pair.peer->post(ControlMessage(ControlMessage::ok{}));
    ASSERT_TRUE(ourEnvelopes.waitFor(1));
    std::lock_guard frames(ourFrames.mutex);
    // The ping itself was never handed to our frame handler.
    EXPECT_TRUE(ourFrames.items.empty());
    std::lock_guard envelopes(ourEnvelopes.mutex);
    ASSERT_EQ(ourEnvelopes.items.size(), 1u);
    EXPECT_EQ(ourEnvelopes.items[0].message, ControlMessage(ControlMessage::ok{}));
}

TEST(ControlChannel, UnsolicitedWithoutHandlerIsDropped)
{
    ChannelPair pair;
    Inbox<WireMessage> pongs;
    pair.peer->setOnFrame(pongs.handler());
    pair.ours->start();
    pair.peer->start();
    pair.peer->post(ControlMessage(ControlMessage::ok{}));
    // Both posts arrive while ours has no unsolicited handler.
    pair.peer->post(ControlMessage(ControlMessage::ok{}));
    // Our side answers the ping after it has dispatched both posts.
    pair.peer->connection()->send(WireMessage(WireMessage::ping{1}));
    ASSERT_TRUE(pongs.waitFor(1));
    Inbox<ControlEnvelope> later;
    pair.ours->setOnUnsolicited(later.handler());
    pair.peer->post(ControlMessage(ControlMessage::listApps{}));
    ASSERT_TRUE(later.waitFor(1));
    pair.peer->connection()->send(WireMessage(WireMessage::ping{2}));
    ASSERT_TRUE(pongs.waitFor(2));
    std::lock_guard g(later.mutex);
    // Only the envelope posted after the handler was set was delivered; the two earlier posts were
    // dropped, not kept for later.
    EXPECT_EQ(later.items.size(), 1u);
    // Dropping them leaves the connection open.
    EXPECT_FALSE(pair.ours->connection()->isClosed());
}

TEST(ControlChannel, AThrowingHandlerClosesTheChannelWithItsError)
{
    ChannelPair pair;
    pair.ours->setOnUnsolicited([](const ControlEnvelope&) { throw std::runtime_error("handler broke"); });
    Inbox<ControlEnvelope> peerEnvelopes;
    pair.peer->setOnUnsolicited(peerEnvelopes.handler());
    pair.ours->start();
    pair.peer->start();
    // A request is waiting when the handler fails: it fails with the handler's error.
    auto waiting = std::async(std::launch::async, [&] {
        return pair.ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::seconds(5));
    });
    ASSERT_TRUE(peerEnvelopes.waitFor(1));
    // This post reaches the throwing handler on our reader.
    pair.peer->post(ControlMessage(ControlMessage::ok{}));
    EXPECT_THROW(
        try { waiting.get(); } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "handler broke");
            throw;
        },
        std::runtime_error);
    // The handler's exception also closes the connection.
    EXPECT_TRUE(pair.ours->connection()->isClosed());
    // Later requests also throw a std::runtime_error.
    EXPECT_THROW(pair.ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::seconds(5)), std::runtime_error);
}

TEST(ControlChannel, CaseNames)
{
    // caseName gives the message's case name whether the case carries a value or not.
    EXPECT_EQ(ControlChannel::caseName(ControlMessage(ControlMessage::listApps{})), "listApps");
    EXPECT_EQ(ControlChannel::caseName(ControlMessage(ControlMessage::ok{})), "ok");
    EXPECT_EQ(ControlChannel::caseName(ControlMessage(ControlMessage::quitApp{3})), "quitApp");
}

} // namespace
} // namespace amb
