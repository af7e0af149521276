/*
 * Carries launch URLs over a unix stream socket. `send` connects, writes the URL and a newline,
 * then lingers for a reply. `Listener` binds the socket, and `accept` checks the peer's user,
 * reads one line and returns a `Request` that still holds the connection. Its owner calls
 * `senderWaiting` while looking the pid up, then `acknowledge`, whose answer line ends the
 * sender's wait. Every descriptor is non-blocking, so each wait goes through `waitFor` against a
 * steady-clock deadline.
 */
#include "AmbCore/Migration/LaunchSocket.h"

#include "AmbCore/Support/Folders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace amb::LaunchSocket {
namespace {

using Clock = std::chrono::steady_clock;

// A sender writes its URL right after it connects, yet on a busy machine that can come late, however short the
// wait for the connection was: dropping it then leaves the sender thinking nobody answers.
constexpr auto lineWait = std::chrono::seconds(1);

sockaddr_un address(const std::filesystem::path& socket)
{
    // The path is copied with its terminating NUL, so it must be shorter than sun_path. One that
    // fits only without the NUL throws ENAMETOOLONG, which `send` turns into false and the
    // `Listener` constructor passes on.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = socket.string();
    if (text.size() >= sizeof addr.sun_path)
        throw std::system_error(ENAMETOOLONG, std::generic_category(), text);
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return addr;
}

int remainingMs(Clock::time_point deadline)
{
    // Clamped at zero because a negative poll timeout means waiting forever; a deadline already
    // passed gives 0, a single check that does not wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool waitFor(int fd, short events, Clock::time_point deadline)
{
    // An interrupted poll is retried with only the time still left, so signals never stretch the
    // wait past the deadline. True only when an asked-for event is set; an error or hangup
    // reported alone gives false.
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready > 0)
            return (p.revents & events) != 0;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

std::filesystem::path path()
{
    return Folders::temporary() / "ambrel-launch.sock";
}

bool send(const std::filesystem::path& socket, const std::string& url, std::chrono::milliseconds timeout,
          std::chrono::milliseconds answerWait)
{
    // One deadline covers the whole write, however many partial sends and waits it takes.
    const auto deadline = Clock::now() + timeout;
    sockaddr_un addr{};
    try {
        addr = address(socket);
    } catch (const std::system_error&) {
        return false;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return false;
    // A full backlog answers EAGAIN: that application is too busy to count as answering.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    const std::string message = url + "\n";
    std::size_t written = 0;
    while (written < message.size()) {
        // MSG_NOSIGNAL makes a closed peer an EPIPE failure instead of SIGPIPE. EAGAIN means the
        // socket buffer is full, so the loop waits for room; anything else ends in false.
        const ssize_t n = ::send(fd.get(), message.data() + written, message.size() - written, MSG_NOSIGNAL);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!waitFor(fd.get(), POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    // The answer (or the application closing) tells that it has looked at this process: only then may it end.
    const auto answerDeadline = Clock::now() + answerWait;
    char reply[16];
    // Stops at the first newline, end of file, read error or the answer deadline; the reply bytes
    // themselves are not checked.
    while (waitFor(fd.get(), POLLIN | POLLHUP, answerDeadline)) {
        const ssize_t n = ::read(fd.get(), reply, sizeof reply);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0 || std::memchr(reply, '\n', static_cast<std::size_t>(n)))
            break;
    }
    return true;
}

bool Request::senderWaiting() const
{
    if (!connection)
        return false;
    // A zero timeout makes this a snapshot: true only when poll reports nothing, so the sender has
    // not shut or closed its end.
    pollfd p{connection.get(), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 0;
}

void Request::acknowledge()
{
    if (!connection)
        return;
    // Sent in one non-blocking call, and a short or failed write is ignored. The connection is
    // closed either way, so a second acknowledge does nothing.
    const std::string line = std::string(answer) + "\n";
    // Never blocks: the sender reads, and a sender that went away only loses its answer.
    [[maybe_unused]] const ssize_t n = ::send(connection.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    connection.reset();
}

Listener::Listener(const std::filesystem::path& socket) : path_(socket)
{
    const sockaddr_un addr = address(socket);
    fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd_)
        throw std::system_error(errno, std::generic_category(), "socket");
    ::unlink(addr.sun_path);
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        throw std::system_error(errno, std::generic_category(), "bind " + socket.string());
    // The folder is the user's own already; the socket itself is closed to others as well.
    ::chmod(addr.sun_path, 0600);
    if (::listen(fd_.get(), 64) != 0)
        throw std::system_error(errno, std::generic_category(), "listen " + socket.string());
}

Listener::~Listener()
{
    ::unlink(path_.c_str());
}

std::optional<Request> Listener::accept(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // Nothing ready within the timeout, or accept4 failing, gives no request rather than an error.
    if (!waitFor(fd_.get(), POLLIN, deadline))
        return std::nullopt;
    UniqueFd peer(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!peer)
        return std::nullopt;
    // The line may need longer than the accept wait. With a 0 ms timeout the URL still gets one
    // second, while a later remaining deadline is kept.
    const auto lineDeadline = std::max(deadline, Clock::now() + lineWait);
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The peer's uid and pid come from the kernel, and a peer of another user is closed before any
    // byte is read.
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != ::geteuid())
        return std::nullopt;

    std::string text;
    char buffer[4096];
    // Reads 4096-byte chunks until a newline, and bytes after the first newline are dropped. Once
    // more than maxURLBytes have gathered without one, the connection is given up.
    while (text.size() <= maxURLBytes) {
        const ssize_t n = ::read(peer.get(), buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            if (const auto end = text.find('\n'); end != std::string::npos)
                return Request{text.substr(0, end), credentials.pid, std::move(peer)};
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // Waiting for more bytes is bounded by the line deadline, not the accept deadline.
            if (!waitFor(peer.get(), POLLIN, lineDeadline))
                return std::nullopt;
        } else {
            // End of file before any newline, or a read error, drops the sender.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace amb::LaunchSocket
