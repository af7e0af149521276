#pragma once

#include "AmbCore/Wire/ControlEnvelope.h"
#include "AmbCore/Wire/WireMessage.h"
#include "AmbStream/Transport/WireConnection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace amb {

// Request/response matching over one WireConnection: numbers every envelope, lets a caller wait for the
// reply to its request, fails waits on a time-out or the connection's end, answers pings, and hands the
// rest to the handlers. Handlers run on the connection's reader thread with no lock held.
// Lock order: the channel's lock is never held while sending, resuming a waiter or calling a handler.
class ControlChannel : public std::enable_shared_from_this<ControlChannel> {
public:
    using EnvelopeHandler = std::function<void(const ControlEnvelope&)>;
    using FrameHandler = std::function<void(const WireMessage&)>;
    using CloseHandler = WireConnection::CloseHandler;

    static std::shared_ptr<ControlChannel> make(std::shared_ptr<WireConnection> connection);
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Starts the connection's reader; both callbacks hold the channel weakly.
    void start();
    // Sends the message as a request and blocks until its reply. Throws ControlError (the peer's error,
    // "timeout", "closed"), the connection's closing error, or the send error.
    ControlMessage request(const ControlMessage& message, std::chrono::milliseconds timeout);
    // Sends a notification on the caller's thread; throws the send error.
    void post(const ControlMessage& message);
    // Queues a notification on the connection's send queue; send errors are dropped.
    void postAsync(const ControlMessage& message);
    // Answers a request on the caller's thread; throws the send error.
    void reply(const ControlEnvelope& to, const ControlMessage& message);
    void close();

    const std::shared_ptr<WireConnection>& connection() const { return connection_; }

    EnvelopeHandler onUnsolicited() const;
    void setOnUnsolicited(EnvelopeHandler handler);
    FrameHandler onFrame() const;
    void setOnFrame(FrameHandler handler);
    CloseHandler onClose() const;
    void setOnClose(CloseHandler handler);

    // The control vocabulary's name of the message's case ("launchApp", "ok").
    static std::string caseName(const ControlMessage& message);
    // "10.0", "0.5": the time-out in seconds as the shortest text that reads back as the same number,
    // whole values with ".0".
    static std::string secondsText(std::chrono::milliseconds timeout);

    // Test hook: the last id handed out.
    void setNextIDForTesting(uint32_t id);

    struct Private;
    ControlChannel(std::shared_ptr<WireConnection> connection, Private);

private:
    struct Waiter {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        // `finished`, readable without the mutex.
        std::atomic<bool> ready {false};
        std::optional<ControlMessage> reply;
        std::exception_ptr error;
        void resume(std::optional<ControlMessage> message, std::exception_ptr failure);
        // Returns once resumed, or after a short while (never past `deadline`), without sleeping.
        void spin(std::chrono::steady_clock::time_point deadline) const;
    };

    uint32_t takeID();
    void send(uint32_t id, std::optional<uint32_t> replyTo, const ControlMessage& message);
    std::shared_ptr<Waiter> removeWaiter(uint32_t id);
    void dispatch(const WireMessage& message);
    void handleClose(std::exception_ptr error);

    const std::shared_ptr<WireConnection> connection_;
    mutable std::mutex lock_;
    uint32_t nextID_ = 0;
    std::map<uint32_t, std::shared_ptr<Waiter>> waiters_;
    std::exception_ptr closedError_;
    EnvelopeHandler onUnsolicited_;
    FrameHandler onFrame_;
    CloseHandler onClose_;
};

} // namespace amb
