#pragma once

#include "AmbStream/Transport/SocketEndpoint.h"

#include <functional>
#include <sys/socket.h>

namespace amb::Sock {

// Longest unix socket path the link accepts, in bytes (the same on both ends of the link).
inline constexpr size_t maxUnixPathBytes = 103;

// Builds the endpoint's address and runs `use` (a bind or connect) with it, returning its result.
// Throws SocketError "unix path too long" (63) or "bad IPv4 address <host>" (22) before `use` runs.
int withAddress(const SocketEndpoint& endpoint, const std::function<int(const sockaddr*, socklen_t)>& use);

// Send and receive buffers of 4 MiB; TCP_NODELAY for TCP. Failures are ignored.
void setLinkOptions(int fd, bool tcp);

} // namespace amb::Sock
