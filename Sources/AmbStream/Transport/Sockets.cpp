/*
 * Opens link sockets: dialing an endpoint, making a connected unix pair, and checking the user
 * behind a unix peer.
 */
#include "AmbStream/Transport/Sockets.h"

#include "AmbStream/Transport/SocketAddress.h"
#include "AmbStream/Transport/SocketError.h"

#include <cerrno>
#include <sys/socket.h>

namespace amb {

UniqueFd connectSocket(const SocketEndpoint& endpoint)
{
    UniqueFd fd(::socket(endpoint.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        throw SocketError("socket(" + endpoint.description() + ")", errno);
    // The link options are set before connecting, so they apply from the connection's start.
    Sock::setLinkOptions(fd.get(), endpoint.isTcp());
    const int result = Sock::withAddress(endpoint, [&](const sockaddr* address, socklen_t length) {
        return ::connect(fd.get(), address, length);
    });
    // On failure, fd is closed by its UniqueFd as the exception leaves the function.
    if (result != 0)
        throw SocketError("connect(" + endpoint.description() + ")", errno);
    return fd;
}

std::pair<UniqueFd, UniqueFd> socketPair()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw SocketError("socketpair", errno);
    std::pair<UniqueFd, UniqueFd> pair {UniqueFd(fds[0]), UniqueFd(fds[1])};
    Sock::setLinkOptions(fds[0], false);
    Sock::setLinkOptions(fds[1], false);
    return pair;
}

bool peerIsThisUser(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    // A credential structure shorter than expected counts as unreadable and gives false. The uid
    // compared is the real uid that getuid returns.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && length == sizeof credentials
        && credentials.uid == ::getuid();
}

} // namespace amb
