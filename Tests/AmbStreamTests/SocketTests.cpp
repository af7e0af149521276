/*
 * Tests the socket layer: endpoint strings and their printing, the operation name and errno
 * carried by each SocketError, dialling Unix and TCP endpoints, and SocketListener's handling of
 * files. A listener's Unix socket file is private to its owner and is removed on close. An
 * existing path is taken over only when it is a stale socket that nobody listens on. Closing a
 * listener also wakes a thread blocked in accept.
 */
#include "AmbStream/Transport/SocketEndpoint.h"
#include "AmbStream/Transport/SocketError.h"
#include "AmbStream/Transport/SocketListener.h"
#include "AmbStream/Transport/Sockets.h"
#include "Support/TempFolder.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace amb {

// gtest prints failing values through these overloads, so mismatches show descriptions instead of
// raw object bytes.
void PrintTo(const SocketError& error, std::ostream* out) { *out << error.description(); }
void PrintTo(const SocketEndpoint& endpoint, std::ostream* out) { *out << endpoint.description(); }

namespace {

namespace fs = std::filesystem;
using Unix = SocketEndpoint::Unix;
using Tcp = SocketEndpoint::Tcp;
using Vsock = SocketEndpoint::Vsock;

// Runs f and returns the SocketError it throws. If nothing is thrown, it records a failure and
// returns an empty error, so the caller's comparison fails as well.
template <typename F>
SocketError socketErrorOf(F&& f)
{
    try {
        f();
    } catch (const SocketError& error) {
        return error;
    }
    ADD_FAILURE() << "no SocketError";
    return SocketError("", 0);
}

TEST(SocketEndpoint, ParsesAndPrints)
{
    // Each endpoint is a lowercase scheme, a colon, then an address. Everything after "unix:" is
    // the path, colons included. A TCP endpoint needs a non-empty host and a port from 0 to 65535,
    // with an optional leading "+". A vsock endpoint needs two numbers that fit in 32 bits.
    const struct {
        std::string text;
        std::optional<SocketEndpoint> expected;
    } cases[] = {
        {"unix:/tmp/a.sock", SocketEndpoint(Unix{"/tmp/a.sock"})},
        {"unix:/a:b", SocketEndpoint(Unix{"/a:b"})},
        {"tcp:127.0.0.1:5000", SocketEndpoint(Tcp{"127.0.0.1", 5000})},
        {"tcp:h:+80", SocketEndpoint(Tcp{"h", 80})},
        {"tcp:h:65535", SocketEndpoint(Tcp{"h", 65535})},
        {"vsock:2:5000", SocketEndpoint(Vsock{2, 5000})},
        {"vsock:4294967295:1", SocketEndpoint(Vsock{4294967295u, 1})},
        {"tcp::5000", std::nullopt},
        {"tcp:h:70000", std::nullopt},
        {"tcp:h:5000:1", std::nullopt},
        {"tcp:h", std::nullopt},
        {"tcp:h:-1", std::nullopt},
        {"tcp:h:+", std::nullopt},
        {"vsock:2", std::nullopt},
        {"vsock:4294967296:1", std::nullopt},
        {"UNIX:/x", std::nullopt},
        {"unix:", std::nullopt},
        {"unix::", std::nullopt},
        {"", std::nullopt},
        {"pipe:/x", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SocketEndpoint::fromString(c.text), c.expected) << c.text;
        // A port written with "+" is printed back without it, so only those cases skip the
        // round-trip check.
        if (c.expected && c.text.find('+') == std::string::npos) {
            EXPECT_EQ(c.expected->description(), c.text);
        }
    }
}

TEST(SocketEndpoint, PrivateAddressesAnAgentMayDialParseWithoutDialling)
{
    // Private-range IPv4 hosts parse like any other host, and parsing opens no connection.
    for (std::string host : {"192.168.64.1", "10.0.0.2", "172.16.5.4"}) {
        auto endpoint = SocketEndpoint::fromString("tcp:" + host + ":7001");
        ASSERT_TRUE(endpoint) << host;
        EXPECT_EQ(*endpoint, SocketEndpoint(Tcp{host, 7001}));
    }
}

TEST(SocketError, Description)
{
    // description has the form "<op> failed: <strerror text> (<errno>)", with the number repeated
    // in parentheses.
    EXPECT_EQ(SocketError("accept", 9).description(),
              "accept failed: " + std::string(std::strerror(9)) + " (9)");
}

TEST(Sockets, DialErrorsNameTheOperation)
{
    test::TempFolder temp;
    // 104 characters, one more than the 103 that UnixPathOf103BytesIsAccepted shows to fit, so
    // connectSocket rejects it with ENAMETOOLONG.
    const std::string longPath = "/" + std::string(103, 'p');
    const struct {
        SocketEndpoint endpoint;
        SocketError expected;
    } cases[] = {
        {Tcp{"example.invalid", 1}, SocketError("bad IPv4 address example.invalid", 22)},
        {Unix{longPath}, SocketError("unix path too long", ENAMETOOLONG)},
        {Unix{(temp / "none.sock").string()},
         SocketError("connect(unix:" + (temp / "none.sock").string() + ")", ENOENT)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(socketErrorOf([&] { connectSocket(c.endpoint); }), c.expected) << c.endpoint.description();
}

TEST(Sockets, UnixPathOf103BytesIsAccepted)
{
    test::TempFolder temp;
    std::string path = (temp / "").string();
    // Pads the temporary path with 's' to exactly 103 bytes. This requires the temporary folder's
    // path to be shorter than that.
    path += std::string(103 - path.size(), 's');
    ASSERT_EQ(path.size(), 103u);
    SocketListener listener(Unix{path}, 1);
    EXPECT_TRUE(connectSocket(Unix{path}));
}

TEST(Sockets, LocalhostDialsLoopback)
{
    // Port 0 lets the system choose a free port, which boundTCPPort then reports. For a Unix
    // listener it reports nullopt.
    SocketListener listener(Tcp{"127.0.0.1", 0}, 4);
    const auto port = listener.boundTCPPort();
    ASSERT_TRUE(port);
    UniqueFd dialled = connectSocket(Tcp{"localhost", *port});
    UniqueFd accepted = listener.accept();
    ASSERT_EQ(::send(dialled.get(), "x", 1, MSG_NOSIGNAL), 1);
    char c = 0;
    EXPECT_EQ(::recv(accepted.get(), &c, 1, 0), 1);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(SocketListener(Unix{"/tmp/ambrel-unused.sock"}, 1).boundTCPPort(), std::nullopt);
}

TEST(Sockets, VsockSocketsAreCreatedButNeverDialled)
{
    // No vsock transport here: binding a local port shows address building; no context id is ever dialled.
    try {
        // Either outcome passes: the listener binds, or the error names the socket or bind/listen
        // step for the vsock endpoint.
        SocketListener listener(Vsock{0xFFFFFFFFu /* any */, 0xFFFFFFFFu /* any */}, 1);
        EXPECT_EQ(listener.boundTCPPort(), std::nullopt);
    } catch (const SocketError& error) {
        EXPECT_TRUE(error.op.rfind("socket(vsock:", 0) == 0 || error.op.rfind("bind/listen(vsock:", 0) == 0)
            << error.description();
    }
}

TEST(Sockets, PairIsConnectedAndCloseOnExec)
{
    auto [a, b] = socketPair();
    ASSERT_EQ(::send(a.get(), "hi", 2, MSG_NOSIGNAL), 2);
    char buffer[2];
    EXPECT_EQ(::recv(b.get(), buffer, 2, 0), 2);
    // Besides being connected, the pair's descriptor carries FD_CLOEXEC, so child processes
    // started with exec do not inherit it.
    EXPECT_TRUE(::fcntl(a.get(), F_GETFD) & FD_CLOEXEC);
}

TEST(SocketListener, UnixFileIsPrivateAndGoneAfterClose)
{
    test::TempFolder temp;
    const fs::path path = temp / "l.sock";
    SocketListener listener(Unix{path.string()}, 1);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Permission bits 0600: only the owner can open the socket file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Calling close twice shows that closing again is harmless. A later accept fails with errno 9
    // (EBADF).
    listener.close();
    listener.close();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(socketErrorOf([&] { listener.accept(); }), SocketError("accept", 9));
}

TEST(SocketListener, ReplacesOnlyAStaleSocket)
{
    test::TempFolder temp;
    const fs::path path = temp / "s.sock";
    {
        // A stale socket file: bound, never unlinked, nobody listening.
        UniqueFd orphan(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(orphan.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ASSERT_TRUE(fs::exists(path));
    // This listener replaces the stale file.
    SocketListener first(Unix{path.string()}, 1);

    // A live listener's socket is not taken over.
    EXPECT_EQ(socketErrorOf([&] { SocketListener(Unix{path.string()}, 1); }),
              SocketError("bind/listen(unix:" + path.string() + ")", EADDRINUSE));

    // Not even when its backlog is full and a blocking dial would wait for an accept that never comes.
    std::vector<UniqueFd> waiting;
    // Non-blocking dials queue up on first's backlog until connect fails with EAGAIN. waiting
    // keeps every queued dial open, so the backlog stays full.
    for (;;) {
        UniqueFd dial(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        if (::connect(dial.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            break;
        }
        waiting.push_back(std::move(dial));
    }
    // Even with a full backlog, the path is still recognised as live: the listener does not take
    // it over, and the file remains.
    EXPECT_EQ(socketErrorOf([&] { SocketListener(Unix{path.string()}, 1); }),
              SocketError("bind/listen(unix:" + path.string() + ")", EADDRINUSE));
    EXPECT_TRUE(fs::exists(path));

    // Nor is any other kind of file, which stays untouched.
    const fs::path regular = temp / "notes.txt";
    std::ofstream(regular) << "keep";
    // Only the operation is compared, not errno. The file still holds its 4 bytes afterwards.
    EXPECT_EQ(socketErrorOf([&] { SocketListener(Unix{regular.string()}, 1); }).op,
              "bind/listen(unix:" + regular.string() + ")");
    EXPECT_EQ(fs::file_size(regular), 4u);
}

TEST(SocketListener, CloseWakesABlockedAccept)
{
    test::TempFolder temp;
    SocketListener listener(Unix{(temp / "w.sock").string()}, 1);
    std::optional<SocketError> error;
    std::thread acceptor([&] {
        try {
            listener.accept();
        } catch (const SocketError& e) {
            error.emplace(e);
        }
    });
    // The short sleep gives the acceptor time to block in accept. If close comes first, accept
    // still throws with op "accept".
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    listener.close();
    acceptor.join();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->op, "accept");
}

} // namespace
} // namespace amb
