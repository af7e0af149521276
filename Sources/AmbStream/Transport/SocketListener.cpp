/*
 * Opens, binds and listens on a stream socket for an endpoint, and hands out accepted peers. For a
 * unix path it first removes a socket file that nothing answers on, binds under a tight umask, and
 * then makes the file owner-only. accept and close share lock_: a blocked accept counts itself in
 * accepting_, and close, which may run on another thread, shuts the descriptor down at once but
 * leaves the final close to the last accept that returns.
 */
#include "AmbStream/Transport/SocketListener.h"

#include "AmbStream/Transport/SocketAddress.h"
#include "AmbStream/Transport/SocketError.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace amb {
namespace {

// A socket file nobody listens on any more may be replaced; anything else at the path stays and makes the
// bind fail, so a listener never deletes a file it does not own. The probe never blocks: a live listener
// with a full backlog answers EAGAIN, which counts as alive.
void removeStaleSocket(const SocketEndpoint& endpoint)
{
    const auto& path = std::get<SocketEndpoint::Unix>(endpoint.value).path;
    struct stat info {};
    // lstat does not follow a symlink, so only a real socket file is probed. A missing path or any
    // other kind of file is left for the bind to meet.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return;
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!probe)
        return;
    int result = -1;
    try {
        result = Sock::withAddress(endpoint, [&](const sockaddr* address, socklen_t length) {
            return ::connect(probe.get(), address, length);
        });
    } catch (const SocketError&) {
        return;
    }
    // Only a refused connect means that nothing listens there. A success, a full backlog or any
    // other error keeps the file.
    if (result != 0 && errno == ECONNREFUSED)
        ::unlink(path.c_str());
}

} // namespace

SocketListener::SocketListener(SocketEndpoint endpoint, int32_t backlog) : endpoint_(std::move(endpoint))
{
    UniqueFd fd(::socket(endpoint_.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        throw SocketError("socket(" + endpoint_.description() + ")", errno);
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    int result;
    if (endpoint_.isUnix()) {
        removeStaleSocket(endpoint_);
        // With umask 077 the socket file is created without group or other access, which covers
        // the time before the chmod below.
        const mode_t previous = ::umask(077);
        try {
            result = Sock::withAddress(endpoint_, [&](const sockaddr* address, socklen_t length) {
                return ::bind(fd.get(), address, length);
            });
        } catch (...) {
            ::umask(previous);
            throw;
        }
        // errno from bind is kept across the umask restore, so that the error thrown below reports
        // the bind.
        const int bindError = errno;
        ::umask(previous);
        errno = bindError;
    } else {
        result = Sock::withAddress(endpoint_, [&](const sockaddr* address, socklen_t length) {
            return ::bind(fd.get(), address, length);
        });
    }
    // listen runs only after a successful bind, and one error report covers both calls.
    if (result == 0)
        result = ::listen(fd.get(), backlog);
    if (result != 0)
        throw SocketError("bind/listen(" + endpoint_.description() + ")", errno);
    if (auto* u = std::get_if<SocketEndpoint::Unix>(&endpoint_.value))
        ::chmod(u->path.c_str(), 0600);
    // Ownership passes to fd_ only on success. On any throw above, the UniqueFd closes the socket.
    fd_ = fd.release();
}

SocketListener::~SocketListener()
{
    close();
}

UniqueFd SocketListener::accept()
{
    int fd;
    {
        std::lock_guard guard(lock_);
        if (fd_ < 0)
            throw SocketError("accept", EBADF);
        fd = fd_;
        ++accepting_;
    }
    const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    // errno is read before release, whose locking and possible close could change it.
    const int error = errno;
    release(fd);
    if (peer < 0)
        throw SocketError("accept", error);
    Sock::setLinkOptions(peer, endpoint_.isTcp());
    return UniqueFd(peer);
}

void SocketListener::release(int fd)
{
    std::lock_guard guard(lock_);
    // The last accept to return closes a descriptor that close left open for it.
    if (--accepting_ == 0 && closing_ == fd) {
        ::close(fd);
        closing_ = -1;
    }
}

void SocketListener::close()
{
    int fd;
    {
        std::lock_guard guard(lock_);
        // Swapping in -1 makes a second close return at once and makes any later accept throw
        // EBADF.
        fd = std::exchange(fd_, -1);
        if (fd < 0)
            return;
        // Wakes a blocked accept, which then sees the listener closed.
        ::shutdown(fd, SHUT_RDWR);
        if (accepting_ > 0)
            closing_ = fd;
        else
            ::close(fd);
    }
    // The socket file is unlinked even while a blocked accept still holds the descriptor.
    if (auto* u = std::get_if<SocketEndpoint::Unix>(&endpoint_.value))
        ::unlink(u->path.c_str());
}

std::optional<uint16_t> SocketListener::boundTCPPort() const
{
    std::lock_guard guard(lock_);
    sockaddr_in address {};
    socklen_t length = sizeof address;
    // Unix and vsock listeners fail the family check and give nothing.
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || address.sin_family != AF_INET)
        return std::nullopt;
    return ntohs(address.sin_port);
}

} // namespace amb
