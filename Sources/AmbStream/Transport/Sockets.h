#pragma once

#include "AmbCore/Support/UniqueFd.h"
#include "AmbStream/Transport/SocketEndpoint.h"

#include <utility>

namespace amb {

// Dials the endpoint (blocking, no time-out, no name resolution) and returns a connected socket carrying
// the link options. Throws SocketError; nothing stays open on failure. All link sockets are close-on-exec,
// so child processes never inherit them.
UniqueFd connectSocket(const SocketEndpoint& endpoint);

// Whether the peer of a connected unix socket runs as this process's real user (SO_PEERCRED); false when
// the credentials cannot be read.
bool peerIsThisUser(int fd);

// A connected unix stream pair, both ends with the link options. Throws SocketError "socketpair".
std::pair<UniqueFd, UniqueFd> socketPair();

} // namespace amb
