#pragma once

#include "AmbCore/Support/Log.h"
#include "AmbCore/Support/UniqueFd.h"
#include "AmbCore/Wire/WireMessage.h"
#include "AmbStream/Transport/SocketEndpoint.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace amb {

// A full-duplex channel of wire messages over one connected stream socket. Any thread may send; one reader
// thread ("amb.read.<label>") decodes incoming bytes and calls `onMessage` for each message, then `onClose`
// once with the error that ended the connection (null for an orderly end). Handlers run on the reader thread
// with no lock held; an exception out of `onMessage` is logged and ends the connection with that error, one
// out of `onClose` is logged. Senders queue whole messages; a sender finding the queue empty writes what the
// socket takes at once without waiting, and the writer thread ("amb.write.<label>", started when first needed)
// writes the rest. Messages the reader thread queues without waiting (replies to pings) are left to the
// writer, and a peer that stops reading blocks no caller without a deadline.
// A failed write, unsent bytes over `maxBacklog` when another message comes, or `stallLimit` without any
// byte taken by the socket close the connection (the byte stream would be out of step otherwise); `onClose`
// then reports that write error. Always held by shared_ptr: the reader keeps its connection alive.
class WireConnection : public std::enable_shared_from_this<WireConnection> {
public:
    using MessageHandler = std::function<void(const WireMessage&)>;
    using CloseHandler = std::function<void(std::exception_ptr)>;

    static constexpr std::size_t maxBacklog = 8u << 20;
    static constexpr std::chrono::milliseconds stallLimit {10'000};

    // Takes ownership of a connected socket. Nothing is read or written yet.
    static std::shared_ptr<WireConnection> make(UniqueFd fd, std::string label);
    // Dials the endpoint first; its SocketError is thrown unchanged.
    static std::shared_ptr<WireConnection> connect(const SocketEndpoint& endpoint, std::string label);

    ~WireConnection();
    WireConnection(const WireConnection&) = delete;
    WireConnection& operator=(const WireConnection&) = delete;

    // Starts the reader. On a closed or already started connection, calls `onClose` at once on this thread
    // with SocketError "start" 9 and starts nothing.
    void start(MessageHandler onMessage, CloseHandler onClose = nullptr);

    // Blocks until the socket took every byte, at most until the connection fails. Throws the encoding error
    // or SocketError "write" (32 once closed; 105 over the backlog bound, 110 after the stall limit).
    void send(const WireMessage& message);
    // Queues the message behind those already queued and returns; the same errors as `send` for what is
    // known at once. A later write failure closes the connection and reaches `onClose`.
    void sendAsync(const WireMessage& message);
    // `sendAsync` for a caller that must not wait behind other senders: false, with nothing queued, when a
    // message is still queued or another sender is busy; then the caller keeps its own order some other way.
    bool sendAsyncIfIdle(const WireMessage& message);
    // Idempotent; never calls onClose itself (the reader does, when one runs).
    void close();

    bool isClosed() const;
    void setPayloadLimit(std::optional<uint32_t> limit);
    uint64_t bytesSent() const;
    uint64_t bytesReceived() const;
    const std::string& label() const { return label_; }

    // Test hooks: the sequence number of the last message sent; the socket (-1 once closed).
    void setSequenceForTesting(uint32_t sequence);
    void setSendLimitsForTesting(std::size_t backlog, std::chrono::milliseconds stall);
    int nativeHandleForTesting() const;

    struct Private;
    WireConnection(UniqueFd fd, std::string label, Private);

private:
    struct Outgoing {
        Bytes bytes;
        std::size_t written = 0;
        uint64_t ticket = 0;
    };

    void readLoop(MessageHandler onMessage);
    void finishReading(std::exception_ptr error);
    void closeDescriptorWithoutReader();
    // After a failed send: a closed connection that no reader will finish closes its descriptor here.
    void closeDescriptorIfNoReader();
    // Encodes and queues under writeLock_; the queued message's ticket. `waits`: the caller will wait for it.
    // Holds `writeLock_` while queueing; the ticket of the queued message.
    uint64_t enqueue(const WireMessage& message, bool waits);
    uint64_t enqueueLocked(const WireMessage& message, bool waits);
    void writeLoop();
    // With stateLock_ held: `count` more bytes of the front message were taken by the socket.
    void recordWritten(size_t count);
    // With stateLock_ held: closes the connection for a write failure and wakes everyone waiting on it.
    void failWriting(int code);
    void joinWriter();

    const Log log_ {"com.ambrel.stream", "connection"};
    // Lock order: writeLock_ before stateLock_. writerJoinLock_ is taken with no other lock held.
    std::mutex writeLock_;
    mutable std::mutex stateLock_;
    std::mutex writerJoinLock_;
    int fd_;
    uint32_t sequence_ = 0;
    bool closed_ = false;
    bool started_ = false;
    bool readerRunning_ = false;
    std::optional<uint32_t> payloadLimit_;
    CloseHandler onClose_;
    // Set when a write failed: the reason the connection was closed, reported to onClose.
    std::exception_ptr writeFailure_;
    int writeFailureCode_ = 0;
    // The send queue, guarded by stateLock_; only whoever holds socketBusy_ removes from it.
    std::deque<Outgoing> outgoing_;
    std::size_t unsentBytes_ = 0;
    // Someone (a sender or the writer) is writing the front message; nobody else may.
    bool socketBusy_ = false;
    std::thread::id readerThread_;
    uint64_t lastTicket_ = 0;
    uint64_t writtenTicket_ = 0;
    std::chrono::steady_clock::time_point lastProgress_;
    std::size_t backlogLimit_ = maxBacklog;
    std::chrono::milliseconds stall_ = stallLimit;
    std::condition_variable outgoingAdded_;
    std::condition_variable written_;
    std::thread writer_;
    const std::string label_;
    uint64_t bytesSent_ = 0;
    uint64_t bytesReceived_ = 0;
    std::thread reader_;
};

} // namespace amb
