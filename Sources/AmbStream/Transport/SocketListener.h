#pragma once

#include "AmbCore/Support/UniqueFd.h"
#include "AmbStream/Transport/SocketEndpoint.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace amb {

// A listening stream socket. It admits every peer: checking the peer's user is the caller's business.
// `accept` blocks; `close` from another thread wakes it with SocketError "accept". A unix listener refuses
// to take over a path that holds anything but a stale socket, and removes its socket file on close.
class SocketListener {
public:
    // Throws SocketError "socket(…)", "bind/listen(…)", "unix path too long" (63), "bad IPv4 address …" (22).
    SocketListener(SocketEndpoint endpoint, int32_t backlog);
    ~SocketListener();
    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

    const SocketEndpoint& endpoint() const { return endpoint_; }

    // The next connected peer with the link options. Throws SocketError "accept" (9 once closed).
    UniqueFd accept();
    // Idempotent.
    void close();
    // The bound port of an IPv4 listener (the system's choice for port 0); nothing otherwise.
    std::optional<uint16_t> boundTCPPort() const;

private:
    void release(int fd);

    const SocketEndpoint endpoint_;
    mutable std::mutex lock_;
    int fd_ = -1;
    // Accepts blocked on the descriptor; the descriptor is closed only when none is, so that its number
    // cannot be reused under a blocked accept.
    int accepting_ = 0;
    int closing_ = -1;
};

} // namespace amb
