#pragma once

#include "AmbCore/Support/Log.h"
#include "AmbCore/Support/UniqueFd.h"
#include "AmbCore/Wire/WireMessage.h"
#include "AmbStream/Transport/SocketEndpoint.h"

#include <cstdint>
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
// out of `onClose` is logged. A failed write closes the connection (the byte stream would be out of step otherwise);
// `onClose` then reports that write error. Always held by shared_ptr: the reader keeps its connection alive.
class WireConnection : public std::enable_shared_from_this<WireConnection> {
public:
    using MessageHandler = std::function<void(const WireMessage&)>;
    using CloseHandler = std::function<void(std::exception_ptr)>;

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
    // Blocks until the socket took every byte. Throws the encoding error or SocketError "write".
    void send(const WireMessage& message);
    // Idempotent; never calls onClose itself (the reader does, when one runs).
    void close();

    bool isClosed() const;
    void setPayloadLimit(std::optional<uint32_t> limit);
    uint64_t bytesSent() const;
    uint64_t bytesReceived() const;
    const std::string& label() const { return label_; }

    // Test hooks: the sequence number of the last message sent; the socket (-1 once closed).
    void setSequenceForTesting(uint32_t sequence);
    int nativeHandleForTesting() const;

    struct Private;
    WireConnection(UniqueFd fd, std::string label, Private);

private:
    void readLoop(MessageHandler onMessage);
    void finishReading(std::exception_ptr error);
    void closeDescriptorWithoutReader();

    const Log log_ {"com.ambrel.stream", "connection"};
    // Lock order: writeLock_ before stateLock_.
    std::mutex writeLock_;
    mutable std::mutex stateLock_;
    int fd_;
    uint32_t sequence_ = 0;
    bool closed_ = false;
    bool started_ = false;
    bool readerRunning_ = false;
    std::optional<uint32_t> payloadLimit_;
    CloseHandler onClose_;
    // Set when a write failed: the reason the connection was closed, reported to onClose.
    std::exception_ptr writeFailure_;
    const std::string label_;
    uint64_t bytesSent_ = 0;
    uint64_t bytesReceived_ = 0;
    std::thread reader_;
};

} // namespace amb
