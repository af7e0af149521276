/*
 * Builds the sockaddr for a SocketEndpoint on the stack and lends it to a bind or connect, and
 * sets the buffer and delay options that every link socket gets.
 */
#include "AmbStream/Transport/SocketAddress.h"

#include "AmbStream/Transport/SocketError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/vm_sockets.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/un.h>

namespace amb::Sock {

int withAddress(const SocketEndpoint& endpoint, const std::function<int(const sockaddr*, socklen_t)>& use)
{
    if (auto* u = std::get_if<SocketEndpoint::Unix>(&endpoint.value)) {
        // sun_path holds 108 bytes on Linux and is zeroed, so a path of at most 103 bytes keeps
        // its terminating NUL.
        if (u->path.size() > maxUnixPathBytes)
            throw SocketError("unix path too long", ENAMETOOLONG);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, u->path.data(), u->path.size());
        return use(reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (auto* t = std::get_if<SocketEndpoint::Tcp>(&endpoint.value)) {
        // Only "localhost" is mapped. Any other name fails inet_pton, because no name resolution
        // is done.
        const std::string host = t->host == "localhost" ? std::string("127.0.0.1") : t->host;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(t->port);
        // inet_pton returns 1 only for a well-formed dotted IPv4 address, so "1.2.3" or a host
        // name lands in the throw.
        if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
            throw SocketError("bad IPv4 address " + t->host, EINVAL);
        return use(reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    // A value that is neither unix nor TCP is vsock, the variant's third case, so std::get cannot
    // fail here.
    const auto& v = std::get<SocketEndpoint::Vsock>(endpoint.value);
    sockaddr_vm address {};
    address.svm_family = AF_VSOCK;
    address.svm_port = v.port;
    address.svm_cid = v.cid;
    return use(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// The option results are not checked, and the kernel may grant a buffer size other than the one
// asked for. TCP_NODELAY is set only on TCP sockets.
void setLinkOptions(int fd, bool tcp)
{
    // Linux has no per-socket "no SIGPIPE" option: every send passes MSG_NOSIGNAL instead.
    const int buffer = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (tcp) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
}

} // namespace amb::Sock
