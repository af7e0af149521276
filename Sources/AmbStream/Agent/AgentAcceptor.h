#pragma once

#include "AmbCore/Support/Log.h"
#include "AmbCore/Support/UniqueFd.h"
#include "AmbCore/Wire/Hello.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/Channel.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace amb {

// Runs the host side of the hello handshake on every accepted socket and joins the accepted control, video
// and input connections into one AgentLink. Unauthenticated connections are capped at 64 KiB payloads,
// at most 8 may be open at once, and each has 5 s to say hello.
// Lock order: the acceptor's lock is the outermost; no handler is called and no waiter resumed under it.
class AgentAcceptor : public std::enable_shared_from_this<AgentAcceptor> {
public:
    static constexpr std::chrono::milliseconds handshakeTimeout = std::chrono::seconds(5);
    static constexpr size_t maxPending = 8;
    static constexpr uint32_t unauthenticatedPayloadLimit = 65536;

    // `timeout` replaces the 5 s handshake time-out (tests only).
    static std::shared_ptr<AgentAcceptor> make(Hello hostHello, std::chrono::milliseconds timeout = handshakeTimeout);
    AgentAcceptor(const AgentAcceptor&) = delete;
    AgentAcceptor& operator=(const AgentAcceptor&) = delete;

    // Takes the socket; returns at once. The handshake runs on the connection's reader thread and a timer.
    void accept(UniqueFd fd, const std::string& label, std::optional<Channel> expected = std::nullopt);
    // Blocks until a link with an open control connection exists; throws ControlError "timeout", or the error
    // given to `giveUp`.
    std::shared_ptr<AgentLink> waitForLink(std::chrono::milliseconds timeout);
    // No link will come (the agent ended): every wait for one, now and later, fails with `failure` unless a
    // live link exists.
    void giveUp(std::exception_ptr failure);
    // The last link made (it may already be closed), or none.
    std::shared_ptr<AgentLink> currentLink() const;

    struct Private;
    AgentAcceptor(Hello hostHello, std::chrono::milliseconds timeout, Private);

private:
    struct FirstMessageGate {
        std::mutex mutex;
        bool used = false;
        // True for the first caller only.
        bool take();
    };
    struct LinkWaiter {
        std::mutex mutex;
        std::condition_variable done;
        std::shared_ptr<AgentLink> link;
        std::exception_ptr failure;
        void resume(std::shared_ptr<AgentLink> made);
        void fail(std::exception_ptr reason);
    };

    void checkHello(const std::shared_ptr<ControlChannel>& channel, const ControlEnvelope& envelope,
                    std::optional<Channel> expected);
    void refuse(const std::shared_ptr<ControlChannel>& channel, const ControlEnvelope& envelope,
                const std::string& reason);
    bool registerChannel(const std::shared_ptr<ControlChannel>& channel, const Hello& hello);
    void removeHandshaking(const ControlChannel* channel);
    bool hasLiveLinkLocked() const;

    const Log log_ {"com.ambrel.stream", "acceptor"};
    const Hello hostHello_;
    const std::chrono::milliseconds timeout_;
    mutable std::mutex lock_;
    std::shared_ptr<AgentLink> link_;
    std::shared_ptr<ControlChannel> pendingVideo_;
    std::shared_ptr<ControlChannel> pendingInput_;
    std::map<uint64_t, std::shared_ptr<LinkWaiter>> waiters_;
    uint64_t nextWaiter_ = 0;
    std::exception_ptr failure_;
    std::map<const ControlChannel*, std::shared_ptr<ControlChannel>> handshaking_;
};

} // namespace amb
