/*
 * Exercises WireConnection over a local socket pair. One end is wrapped in a connection, and the
 * test drives the other end with raw send and recv or wraps it in a second connection. Recorder
 * collects what the reader thread reports through the two callbacks given to start; one mutex
 * guards it and a condition variable wakes waiters, so a test can wait for messages or for the
 * end. The tests cover sequence numbering and the ways a connection ends: peer close, local close,
 * failed write, throwing handler, protocol error and stall. They also cover payload limits,
 * descriptor and thread leaks, and how blocking and queued sends share the socket.
 */
#include "AmbCore/Wire/FrameDecoder.h"
#include "AmbCore/Wire/WireError.h"
#include "AmbCore/Wire/WireMessage.h"
#include "AmbStream/Transport/SocketError.h"
#include "AmbStream/Transport/Sockets.h"
#include "AmbStream/Transport/WireConnection.h"
#include "Support/Hex.h"
#include "Support/Transport/TransportTestSupport.h"

#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace amb {
namespace {

using namespace std::chrono_literals;

// A frame header followed by a control payload of exactly `size` bytes (JSON padded with blanks).
Bytes controlFrame(uint32_t size, uint32_t sequence = 1)
{
    // Padding only lengthens: with a size below the JSON's length, resize cuts the JSON short
    // instead, so the payload is exactly size bytes either way.
    std::string json = R"({"id":1,"message":{"listApps":{}}})";
    json.resize(size, ' ');
    ByteWriter writer;
    // The header announces size payload bytes under the given sequence number; the padded JSON is
    // appended right after its encoding.
    WireHeader::make(MessageType::control, size, 0, sequence).encode(writer);
    Bytes frame = writer.data;
    frame.insert(frame.end(), json.begin(), json.end());
    return frame;
}

// Sends the whole buffer, looping over partial sends. MSG_NOSIGNAL makes a closed peer show up as
// an error from send rather than a SIGPIPE that would end the test process. A failing ASSERT
// leaves only this helper, so the calling test goes on.
void writeAll(int fd, const Bytes& bytes)
{
    size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        offset += size_t(n);
    }
}

// Reads until count bytes have arrived or recv reports the end or an error, and returns only what
// arrived. An empty result therefore means the other end is closed.
Bytes readExactly(int fd, size_t count)
{
    Bytes bytes(count);
    size_t offset = 0;
    while (offset < count) {
        const ssize_t n = ::recv(fd, bytes.data() + offset, count - offset, 0);
        if (n <= 0)
            break;
        offset += size_t(n);
    }
    bytes.resize(offset);
    return bytes;
}

// Takes bytes 12 to 15 of a frame as a little-endian number, which the tests treat as the sequence
// field; for example, bytes 02 00 00 00 give 2.
uint32_t sequenceOf(const Bytes& frame)
{
    return uint32_t(frame[12]) | uint32_t(frame[13]) << 8 | uint32_t(frame[14]) << 16 | uint32_t(frame[15]) << 24;
}

// Records what a started connection reports.
struct Recorder {
    // Guards every field below: the callbacks run on the connection's reader thread while the test
    // reads on its own.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<WireMessage> messages;
    // Counts calls of the close handler, so a test can check that it ran exactly once.
    int closes = 0;
    // The exception the close handler received; it stays null for an orderly end.
    std::exception_ptr error;

    // Registers handlers that append each message and record each close, and that notify waiters
    // after every change.
    void start(const std::shared_ptr<WireConnection>& connection)
    {
        connection->start(
            [this](const WireMessage& message) {
                std::lock_guard g(mutex);
                messages.push_back(message);
                changed.notify_all();
            },
            [this](std::exception_ptr e) {
                std::lock_guard g(mutex);
                ++closes;
                error = std::move(e);
                changed.notify_all();
            });
    }
    // Waits up to five seconds for the first close report; false means it timed out.
    bool waitClosed()
    {
        std::unique_lock g(mutex);
        return changed.wait_for(g, 5s, [&] { return closes > 0; });
    }
    // Waits up to five seconds for at least n messages and returns the count reached, which is
    // below n after a timeout.
    size_t waitMessages(size_t n)
    {
        std::unique_lock g(mutex);
        changed.wait_for(g, 5s, [&] { return messages.size() >= n; });
        return messages.size();
    }
};

// Rethrows the pointer to find out whether it holds an E; a null pointer or an exception of
// another type gives nullopt.
template <typename E>
std::optional<E> errorAs(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

TEST(WireConnection, NumbersMessagesFromOneAndWraps)
{
    auto [ours, theirs] = socketPair();
    auto connection = WireConnection::make(std::move(ours), "seq");
    connection->send(WireMessage(WireMessage::ping{1}));
    connection->send(WireMessage(WireMessage::ping{2}));
    // The first two pings carried 1 and 2, so the counter is incremented before use. Setting it to
    // UINT32_MAX makes the next increment wrap, and the third ping carries 0.
    connection->setSequenceForTesting(UINT32_MAX);
    connection->send(WireMessage(WireMessage::ping{3}));
    // Each ping frame is 24 bytes, so these reads split the stream frame by frame, and 3 × 24
    // gives the 72 bytes counted as sent.
    EXPECT_EQ(sequenceOf(readExactly(theirs.get(), 24)), 1u);
    EXPECT_EQ(sequenceOf(readExactly(theirs.get(), 24)), 2u);
    EXPECT_EQ(sequenceOf(readExactly(theirs.get(), 24)), 0u);
    EXPECT_EQ(connection->bytesSent(), 72u);
}

TEST(WireConnection, EndsOnceWhenThePeerCloses)
{
    // Baselines are taken before the socket pair exists, so returnsTo after the scope shows that
    // the connection released its descriptor and ended its thread.
    const int descriptors = test::openDescriptorCount();
    const int threads = test::threadCount();
    {
        auto [ours, theirs] = socketPair();
        auto connection = WireConnection::make(std::move(ours), "peer-close");
        Recorder recorder;
        recorder.start(connection);
        writeAll(theirs.get(), WireMessage(WireMessage::ping{5}).encoded(1));
        EXPECT_EQ(recorder.waitMessages(1), 1u);
        // Closing the peer's end gives the reader an end of stream, which must be reported with a
        // null error.
        theirs.reset();
        ASSERT_TRUE(recorder.waitClosed());
        EXPECT_EQ(recorder.error, nullptr);
        EXPECT_TRUE(connection->isClosed());
        EXPECT_EQ(recorder.messages.front(), WireMessage(WireMessage::ping{5}));
        // Once the reader thread is gone it can report nothing more.
        ASSERT_TRUE(test::eventually([&] { return test::threadCount() == threads; }));
        // Checked under the lock only after the reader thread is gone, so no second close can
        // still arrive later.
        std::lock_guard g(recorder.mutex);
        EXPECT_EQ(recorder.closes, 1);
    }
    EXPECT_TRUE(test::returnsTo(descriptors, threads));
}

TEST(WireConnection, AThrowingHandlerEndsOnlyItsConnection)
{
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string logged;
    };
    // One case throws a std::exception, one a SocketError and one a value that is not an exception
    // at all; each expects its own log text.
    const Case cases[] = {
        {"std", [] { throw std::runtime_error("boom"); }, "message handler failed: boom"},
        {"ours", [] { throw SocketError("write", EPIPE); }, "message handler failed: write failed: Broken pipe (32)"},
        {"other", [] { throw 7; }, "message handler failed: unknown error"},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        auto [ours, theirs] = socketPair();
        auto connection = WireConnection::make(std::move(ours), c.name);
        Recorder recorder;
        int handled = 0;
        // The handlers are written out here rather than through Recorder::start, because the
        // message handler must throw.
        connection->start(
            [&](const WireMessage&) {
                ++handled;
                c.raise();
            },
            [&](std::exception_ptr e) {
                std::lock_guard g(recorder.mutex);
                ++recorder.closes;
                recorder.error = std::move(e);
                recorder.changed.notify_all();
            });
        // In one write: once the first has failed, the connection is gone and a second write would fail.
        Bytes both = WireMessage(WireMessage::ping{1}).encoded(1);
        const Bytes second = WireMessage(WireMessage::ping{2}).encoded(2);
        both.insert(both.end(), second.begin(), second.end());
        writeAll(theirs.get(), both);
        ASSERT_TRUE(recorder.waitClosed()) << c.name;
        EXPECT_TRUE(log.waitFor(c.logged)) << c.name;
        EXPECT_TRUE(connection->isClosed()) << c.name;
        // The peer sees the end, and the message after the failing one reached no handler.
        EXPECT_TRUE(readExactly(theirs.get(), 1).empty()) << c.name;
        EXPECT_EQ(handled, 1) << c.name;
        // The close handler gets the handler's own exception.
        try {
            std::rethrow_exception(recorder.error);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "boom");
        } catch (const SocketError& e) {
            EXPECT_EQ(e, SocketError("write", EPIPE));
        } catch (int value) {
            EXPECT_EQ(value, 7);
        }
    }

    // A throwing close handler is logged, too.
    test::LogCapture log;
    auto [ours, theirs] = socketPair();
    auto connection = WireConnection::make(std::move(ours), "close");
    connection->start([](const WireMessage&) {}, [](std::exception_ptr) { throw std::runtime_error("late"); });
    theirs.reset();
    // The logged line starts with the connection's name, here "close".
    EXPECT_TRUE(log.waitFor("close: close handler failed: late"));
}

TEST(WireConnection, LocalCloseEndsTheReaderWithoutError)
{
    const int descriptors = test::openDescriptorCount();
    const int threads = test::threadCount();
    {
        auto [ours, theirs] = socketPair();
        auto connection = WireConnection::make(std::move(ours), "local-close");
        Recorder recorder;
        recorder.start(connection);
        // The second close must not throw, and the error reported afterwards stays null.
        connection->close();
        connection->close();
        ASSERT_TRUE(recorder.waitClosed());
        EXPECT_EQ(recorder.error, nullptr);
        // Sending after a local close throws the same SocketError a broken pipe gives, and counts
        // no bytes as sent.
        EXPECT_EQ(errorAs<SocketError>([&] {
                      try {
                          connection->send(WireMessage(WireMessage::ping{1}));
                      } catch (...) {
                          return std::current_exception();
                      }
                      return std::exception_ptr();
                  }()),
                  SocketError("write", EPIPE));
        EXPECT_EQ(connection->bytesSent(), 0u);
    }
    EXPECT_TRUE(test::returnsTo(descriptors, threads));
}

TEST(WireConnection, StartAfterCloseReportsAtOnce)
{
    const int descriptors = test::openDescriptorCount();
    auto [ours, theirs] = socketPair();
    auto connection = WireConnection::make(std::move(ours), "closed-first");
    const int threads = test::threadCount();
    connection->close();
    // socketPair opened two descriptors; close released ours at once, even though start was never
    // called.
    EXPECT_EQ(test::openDescriptorCount(), descriptors + 1); // only the peer's end is left
    std::exception_ptr reported;
    // start on a closed connection calls the close handler before it returns, passes a SocketError
    // naming start, and creates no reader thread.
    connection->start([](const WireMessage&) {}, [&](std::exception_ptr e) { reported = e; });
    EXPECT_EQ(errorAs<SocketError>(reported), SocketError("start", 9));
    EXPECT_EQ(test::threadCount(), threads);
}

TEST(WireConnection, PayloadLimitAndProtocolErrorsEndTheConnection)
{
    // Two valid pings followed by a 16-byte header that fails to decode, all sent in one write.
    Bytes twoGoodThenBad = WireMessage(WireMessage::ping{1}).encoded(1);
    const Bytes second = WireMessage(WireMessage::ping{2}).encoded(2);
    twoGoodThenBad.insert(twoGoodThenBad.end(), second.begin(), second.end());
    const Bytes bad = test::hex("00 11 22 33 00 00 00 00 00 00 00 00 00 00 00 00");
    twoGoodThenBad.insert(twoGoodThenBad.end(), bad.begin(), bad.end());

    // The limit is inclusive: a 65536-byte payload passes a limit of 65536, and one byte more
    // fails. The good-frames case expects no delivery at all, because the failing chunk delivers
    // none of the frames read with it.
    const struct {
        const char* name;
        std::optional<uint32_t> limit;
        Bytes input;
        size_t delivered;
        bool fails;
    } cases[] = {
        {"at the limit", 65536, controlFrame(65536), 1, false},
        {"over the limit", 65536, controlFrame(65537), 0, true},
        {"good frames before a bad header", std::nullopt, twoGoodThenBad, 0, true},
        {"wrong magic", std::nullopt, test::hex("47 45 54 20 2F 20 48 54 54 50"), 0, true},
        {"4 GiB announced", std::nullopt, test::hex("41 6D 62 50 01 02 00 00 FF FF FF FF 01 00 00 00"), 0, true},
    };
    test::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ours, theirs] = socketPair();
        auto connection = WireConnection::make(std::move(ours), "limits");
        connection->setPayloadLimit(c.limit);
        Recorder recorder;
        recorder.start(connection);
        writeAll(theirs.get(), c.input);
        if (c.fails) {
            ASSERT_TRUE(recorder.waitClosed());
            EXPECT_TRUE(errorAs<WireError>(recorder.error));
            // The connection's name, "limits", prefixes the logged line.
            EXPECT_TRUE(log.contains("limits: protocol error "));
            // Every byte read is counted, also those of the chunk that failed.
            EXPECT_EQ(connection->bytesReceived(), c.input.size());
        } else {
            EXPECT_EQ(recorder.waitMessages(1), 1u);
            // A passing case ends with a local close, which must report no error.
            connection->close();
            ASSERT_TRUE(recorder.waitClosed());
            EXPECT_EQ(recorder.error, nullptr);
        }
        EXPECT_EQ(recorder.messages.size(), c.delivered);
    }
}

TEST(WireConnection, AFailedWriteClosesTheConnection)
{
    const int descriptors = test::openDescriptorCount();
    const int threads = test::threadCount();
    {
        auto [ours, theirs] = socketPair();
        auto connection = WireConnection::make(std::move(ours), "write-fails");
        Recorder recorder;
        recorder.start(connection);
        // The peer stops reading but keeps its end open, so only the write can notice.
        ::shutdown(theirs.get(), SHUT_RD);
        // The failing send both throws to its caller and closes the connection, and the close
        // handler receives the same error.
        EXPECT_THROW(connection->send(WireMessage(WireMessage::ping{1})), SocketError);
        EXPECT_TRUE(connection->isClosed());
        ASSERT_TRUE(recorder.waitClosed());
        EXPECT_EQ(errorAs<SocketError>(recorder.error), SocketError("write", EPIPE));
        // A write that failed adds nothing to the bytes sent.
        EXPECT_EQ(connection->bytesSent(), 0u);
    }
    EXPECT_TRUE(test::returnsTo(descriptors, threads));
}

TEST(WireConnection, AFailedWriteWithoutReaderClosesTheDescriptor)
{
    const int descriptors = test::openDescriptorCount();
    auto [ours, theirs] = socketPair();
    // start is never called, so there is no reader thread and the failed write alone must close
    // our descriptor; with theirs reset as well, the count returns to the baseline.
    auto connection = WireConnection::make(std::move(ours), "no-reader");
    theirs.reset();
    EXPECT_THROW(connection->send(WireMessage(WireMessage::ping{1})), SocketError);
    EXPECT_TRUE(connection->isClosed());
    EXPECT_EQ(test::openDescriptorCount(), descriptors);
}

TEST(WireConnection, ManySendersKeepMessagesWhole)
{
    auto [ours, theirs] = socketPair();
    auto sender = WireConnection::make(std::move(ours), "senders");
    auto receiver = WireConnection::make(std::move(theirs), "receiver");
    Recorder recorder;
    recorder.start(receiver);
    std::vector<std::thread> threads;
    // Four threads send 200 pings each. The thread index in the upper 32 bits and the counter in
    // the lower 32 make every value distinct.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (uint64_t i = 0; i < 200; ++i)
                sender->send(WireMessage(WireMessage::ping{uint64_t(t) << 32 | i}));
        });
    for (auto& thread : threads)
        thread.join();
    // 800 decoded messages show that no two concurrent sends mixed their bytes within a frame.
    EXPECT_EQ(recorder.waitMessages(800), 800u);
    sender->close();
    EXPECT_TRUE(recorder.waitClosed());
}

// A sender that must not wait gets the socket only when nothing is queued; a refused message takes no place
// in the order, and what was queued before still arrives first.
TEST(WireConnection, SendIfIdleSendsOnlyWithNothingQueued)
{
    auto [ours, theirs] = socketPair();
    // Both buffers are kept small so the 1 MiB video cannot be absorbed by the socket and stays
    // queued while nothing reads.
    const int small = 4096;
    ::setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(theirs.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    auto sender = WireConnection::make(std::move(ours), "if-idle");
    // The receiver is not started yet, so nothing drains the socket until its reader starts below.
    auto receiver = WireConnection::make(std::move(theirs), "receiver");

    // Nothing is queued yet, so this ping is taken.
    EXPECT_TRUE(sender->sendAsyncIfIdle(WireMessage(WireMessage::ping{1})));
    VideoFrameHeader header {};
    header.streamID = 7;
    header.codec = VideoCodec::h264;
    header.width = 16;
    header.height = 16;
    sender->sendAsync(WireMessage(WireMessage::video{header, Bytes(1 << 20)})); // far more than the socket holds
    // Refused because the video is still queued. The refused ping is never sent, as the final list
    // without 2 shows.
    EXPECT_FALSE(sender->sendAsyncIfIdle(WireMessage(WireMessage::ping{2})));

    Recorder recorder;
    recorder.start(receiver);
    sender->send(WireMessage(WireMessage::ping{3})); // returns once everything before it is written
    // The blocking send has returned, so the queue is empty and this ping is accepted again.
    EXPECT_TRUE(sender->sendAsyncIfIdle(WireMessage(WireMessage::ping{4})));
    ASSERT_EQ(recorder.waitMessages(4), 4u);
    std::vector<std::uint64_t> pings;
    {
        std::lock_guard g(recorder.mutex);
        // The order on the wire is ping 1, the video, ping 3, then ping 4.
        EXPECT_NE(recorder.messages[1].get<WireMessage::video>(), nullptr);
        for (const auto& message : recorder.messages)
            if (const auto* ping = message.get<WireMessage::ping>())
                pings.push_back(ping->value);
    }
    EXPECT_EQ(pings, (std::vector<std::uint64_t> {1, 3, 4}));

    sender->close();
    // After close, the non-waiting send throws instead of returning false.
    EXPECT_THROW(sender->sendAsyncIfIdle(WireMessage(WireMessage::ping{5})), SocketError);
    // The receiver's reader reports the end to the recorder, which must outlive that report.
    EXPECT_TRUE(recorder.waitClosed());
    receiver->close();
}

// A blocking sender whose message does not fit the socket writes the rest itself: others queue behind it
// meanwhile, and everything arrives whole and in order.
TEST(WireConnection, ABlockedSenderFinishesItsMessageWhileOthersQueueBehind)
{
    auto [ours, theirs] = socketPair();
    const int small = 4096;
    ::setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(theirs.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    auto sender = WireConnection::make(std::move(ours), "blocked");
    VideoFrameHeader header {};
    header.codec = VideoCodec::h264;
    header.width = 16;
    header.height = 16;
    // 1 MiB of the byte 9 is far beyond the 4096-byte buffers, so the first send must keep writing
    // while the peer drains.
    const WireMessage big(WireMessage::video{header, Bytes(1 << 20, 9)});
    auto first = std::async(std::launch::async, [&] { sender->send(big); });
    // Waits until part of the big frame is readable at the peer, which shows that the first sender
    // holds the socket before the others are queued.
    ASSERT_TRUE(test::eventually([&] {
        int available = 0;
        return ::ioctl(theirs.get(), FIONREAD, &available) == 0 && available > 0;
    }));
    // Queued behind the big frame. The blocking third send starts only after this call returns, so
    // ping 2 precedes ping 3.
    sender->sendAsync(WireMessage(WireMessage::ping{2}));
    auto third = std::async(std::launch::async, [&] { sender->send(WireMessage(WireMessage::ping{3})); });

    // The bytes of all three frames. A ping frame's size depends neither on its value nor on its
    // sequence, so ping 0 gives the size of both pings.
    const size_t total = big.encoded(1).size() + 2 * WireMessage(WireMessage::ping{0}).encoded(1).size();
    FrameDecoder decoder;
    // This read is what lets the blocked senders finish, so their futures are collected only after
    // it.
    const auto messages = decoder.feed(readExactly(theirs.get(), total));
    first.get();
    third.get();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], big);
    EXPECT_EQ(messages[1], WireMessage(WireMessage::ping{2}));
    EXPECT_EQ(messages[2], WireMessage(WireMessage::ping{3}));
    sender->close();
}

// A blocked sender ends at the stall limit, or at once when the connection is closed; the close waits for it
// to let go of the socket.
TEST(WireConnection, ABlockedSenderEndsAtTheStallLimitOrTheClose)
{
    const struct {
        const char* name;
        std::chrono::milliseconds stall;
        bool close;
        int code;
    } cases[] = {
        {"stall", 300ms, false, ETIMEDOUT},
        {"close", 1h, true, EPIPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ours, theirs] = socketPair();
        auto sender = WireConnection::make(std::move(ours), "never-read");
        // Keeps the default backlog and changes only how long a send may go without progress.
        sender->setSendLimitsForTesting(WireConnection::maxBacklog, c.stall);
        auto sending = std::async(std::launch::async, [&] {
            try {
                // 16 MiB sent to a peer that never reads: the send blocks until the stall limit or
                // the close ends it.
                sender->send(WireMessage(WireMessage::video{VideoFrameHeader {}, Bytes(16 << 20)}));
            } catch (const SocketError& error) {
                return std::optional(error);
            }
            return std::optional<SocketError>();
        });
        // Waits until some bytes have arrived, so the sender is inside its blocking write when the
        // case acts.
        ASSERT_TRUE(test::eventually([&] {
            int available = 0;
            return ::ioctl(theirs.get(), FIONREAD, &available) == 0 && available > 0;
        }));
        // With an hour's stall limit only this close can end the send, which then fails with
        // EPIPE; without the close, 300 ms without progress gives ETIMEDOUT.
        if (c.close)
            sender->close();
        EXPECT_EQ(sending.get(), SocketError("write", c.code));
        EXPECT_TRUE(sender->isClosed());
        // A handle of -1 shows that the connection has released its descriptor.
        EXPECT_EQ(sender->nativeHandleForTesting(), -1);
    }
}

} // namespace
} // namespace amb
