// A peer that sends but never reads: requests still end at their deadline, the reader keeps reading, and
// the connection ends once its unsent backlog passes the bound.
#include "AmbCore/Wire/ControlMessage.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "AmbStream/Transport/ControlError.h"
#include "AmbStream/Transport/SocketError.h"
#include "AmbStream/Transport/Sockets.h"
#include "Support/Transport/TransportTestSupport.h"

#include <future>
#include <optional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

namespace amb {
namespace {

using namespace std::chrono_literals;

constexpr size_t pingSize = 24;

// `count` pings, as the peer would write them.
Bytes pings(size_t count)
{
    Bytes out;
    out.reserve(count * pingSize);
    for (size_t i = 0; i < count; ++i) {
        const Bytes ping = WireMessage(WireMessage::ping{i}).encoded(uint32_t(i + 1));
        out.insert(out.end(), ping.begin(), ping.end());
    }
    return out;
}

// Writes the bytes; false once the other side has hung up.
bool writeAll(int fd, const Bytes& bytes)
{
    size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        offset += size_t(n);
    }
    return true;
}

struct NonReadingPeer {
    std::shared_ptr<ControlChannel> ours;
    UniqueFd peer;
    std::promise<std::exception_ptr> closed;
    size_t pingsSent = 0;
    uint64_t otherBytesSent = 0; // what our side sent besides pongs

    NonReadingPeer()
    {
        auto [a, b] = socketPair();
        ours = ControlChannel::make(WireConnection::make(std::move(a), "never-read"));
        peer = std::move(b);
        // Moved on, so that the reader thread keeps no reference to the error the test inspects.
        ours->setOnClose([this](std::exception_ptr error) { closed.set_value(std::move(error)); });
        ours->start();
    }
    ~NonReadingPeer() { ours->close(); }

    // Sends pings in batches, each one read by our side before the next, until `enough` says so; false
    // when the connection ended first.
    bool flood(const std::function<bool()>& enough)
    {
        const Bytes batch = pings((1 << 20) / pingSize);
        const size_t batchCount = batch.size() / pingSize;
        while (!enough()) {
            if (!writeAll(peer.get(), batch))
                return false;
            pingsSent += batchCount;
            if (!readerTakes(pingsSent * pingSize, enough))
                return false;
        }
        return true;
    }
    // Waits until our reader has taken `total` bytes, or `enough` holds. Under a sanitizer on a busy machine a
    // batch can take many seconds, so only a reader that stops making progress gives up.
    bool readerTakes(size_t total, const std::function<bool()>& enough)
    {
        auto seen = ours->connection()->bytesReceived();
        while (seen != total && !enough()) {
            if (!test::eventually([&] { return ours->connection()->bytesReceived() != seen || enough(); }, 30s))
                return false;
            seen = ours->connection()->bytesReceived();
        }
        return true;
    }
    // Bytes of pongs queued but not yet taken by the socket (whole messages).
    size_t unsentPongBytes() const
    {
        return pingsSent * pingSize - size_t(ours->connection()->bytesSent() - otherBytesSent);
    }
};

TEST(NonReadingPeer, RequestsEndAtTheirDeadline)
{
    const int descriptors = test::openDescriptorCount();
    const int threadsBefore = test::threadCount();
    {
        NonReadingPeer pair;
        // The stall limit has a test of its own; here it must not end the connection on a slow machine.
        pair.ours->connection()->setSendLimitsForTesting(WireConnection::maxBacklog, 1h);
        // The pongs fill the socket and queue up behind it, well below the backlog bound.
        ASSERT_TRUE(pair.flood([&] { return pair.unsentPongBytes() > (1u << 20); }));
        ASSERT_LT(pair.unsentPongBytes(), WireConnection::maxBacklog);
        const int threads = test::threadCount();

        for (int round = 0; round < 3; ++round) {
            const auto start = std::chrono::steady_clock::now();
            std::optional<ControlError> error;
            try {
                pair.ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::milliseconds(500));
                ADD_FAILURE() << "a reply came";
            } catch (const ControlError& e) {
                error.emplace(e);
            }
            const auto took = std::chrono::steady_clock::now() - start;
            ASSERT_TRUE(error);
            EXPECT_EQ(error->info.code, "timeout");
            // A generous bound on the deadline, not a speed goal: stalled, the request took 8 s and more.
            EXPECT_LT(took, 1s);
            pair.ours->postAsync(ControlMessage(ControlMessage::listApps{}));
        }
        // Nothing was started for the requests, and the reader still reads.
        EXPECT_EQ(test::threadCount(), threads);
        ASSERT_TRUE(pair.flood([&, target = pair.pingsSent + 1] { return pair.pingsSent >= target; }));
        EXPECT_FALSE(pair.ours->connection()->isClosed());
    }
    EXPECT_TRUE(test::returnsTo(descriptors, threadsBefore));
}

TEST(NonReadingPeer, TheConnectionEndsWhenItsBacklogStays)
{
    const struct {
        const char* name;
        std::chrono::milliseconds stall;
        bool keepFlooding;
        int code;
    } cases[] = {
        {"backlog over its bound", 1h, true, ENOBUFS},
        {"no progress within the stall limit", 300ms, false, ETIMEDOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptors = test::openDescriptorCount();
        const int threads = test::threadCount();
        {
            NonReadingPeer pair;
            pair.ours->connection()->setSendLimitsForTesting(WireConnection::maxBacklog, c.stall);
            auto waiting = std::async(std::launch::async, [&] {
                return pair.ours->request(ControlMessage(ControlMessage::listApps{}), std::chrono::seconds(60));
            });
            auto closed = pair.closed.get_future();
            ASSERT_TRUE(test::eventually([&] { return pair.ours->connection()->bytesSent() > 0; }));
            pair.otherBytesSent = pair.ours->connection()->bytesSent();
            // The peer floods until our side hangs up, or stops once the socket is full and the stall
            // limit alone must end the connection.
            pair.flood([&] {
                return c.keepFlooding ? pair.ours->connection()->isClosed() : pair.unsentPongBytes() > 0;
            });
            ASSERT_EQ(closed.wait_for(30s), std::future_status::ready);
            const std::exception_ptr error = closed.get();
            try {
                std::rethrow_exception(error);
            } catch (const SocketError& e) {
                EXPECT_EQ(e, SocketError("write", c.code));
            } catch (...) {
                ADD_FAILURE() << "not a write error";
            }
            // Every waiter receives the error that closed the connection.
            try {
                waiting.get();
                ADD_FAILURE() << "a reply came";
            } catch (const SocketError& e) {
                EXPECT_EQ(e, SocketError("write", c.code));
            }
            EXPECT_TRUE(pair.ours->connection()->isClosed());
        }
        EXPECT_TRUE(test::returnsTo(descriptors, threads));
    }
}

} // namespace
} // namespace amb
