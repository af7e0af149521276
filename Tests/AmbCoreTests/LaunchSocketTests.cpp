/*
 * Exercises the local socket an application listens on to receive launch URLs. LaunchSocket::send
 * connects, writes one newline-terminated URL and can wait for an answer. Listener::accept returns
 * a request carrying the URL, the sender's process id and whether that sender is waiting. Tests
 * drive it both through send and through raw Unix socket writes, to cover late, partial and silent
 * senders.
 */
#include "AmbCore/Migration/LaunchSocket.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace amb {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(LaunchSocket, DeliversOneURLWithTheSendersProcess)
{
    test::TempFolder temp;
    const fs::path socket = temp / "app.sock";
    EXPECT_FALSE(LaunchSocket::send(socket, "ambrel://launch?bundle=a")) << "nobody there";
    // A regular file at the socket path makes send fail instead of writing into it.
    test::writeFile(socket, std::string("stale"));
    EXPECT_FALSE(LaunchSocket::send(socket, "ambrel://launch?bundle=a")) << "a plain file";

    LaunchSocket::Listener listener(socket);
    // The listener leaves the socket readable and writable by its owner only.
    EXPECT_EQ(fs::status(socket).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // A zero last argument sends without waiting for an answer, so senderWaiting is false below;
    // 60s in the next test makes it true.
    ASSERT_TRUE(LaunchSocket::send(socket, "ambrel://launch?bundle=a&file=/x%20y", 2s, 0ms));
    const auto request = listener.accept(5s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, "ambrel://launch?bundle=a&file=/x%20y");
    // Sender and listener share this test process, so the reported pid is its own.
    EXPECT_EQ(request->pid, ::getpid());
    EXPECT_FALSE(request->senderWaiting()) << "this sender did not wait for the answer";
}

// The sender stays until the application has looked at it, so its process id is still its own meanwhile.
TEST(LaunchSocket, TheSenderWaitsForTheAnswer)
{
    test::TempFolder temp;
    const fs::path socket = temp / "app.sock";
    LaunchSocket::Listener listener(socket);
    for (const bool answers : {true, false}) {
        std::atomic<bool> returned = false;
        std::thread sender([&] {
            EXPECT_TRUE(LaunchSocket::send(socket, "ambrel://launch?bundle=a", 2s, 60s));
            returned = true;
        });
        auto request = listener.accept(10s);
        ASSERT_TRUE(request);
        EXPECT_TRUE(request->senderWaiting());
        // The sender is still blocked in send until the request is answered or dropped.
        EXPECT_FALSE(returned);
        if (answers)
            request->acknowledge();
        else
            request.reset(); // an application that closes without answering releases the sender too
        // Join returns only once acknowledge, or destroying the request, has released send.
        sender.join();
        EXPECT_TRUE(returned);
    }
}

// Polling for a connection briefly must not cut off a sender that connected and writes a moment later.
TEST(LaunchSocket, ASenderThatWritesLateIsStillHeard)
{
    test::TempFolder temp;
    const fs::path socket = temp / "app.sock";
    LaunchSocket::Listener listener(socket);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    // The URL plus its newline is 27 bytes, written only after accept has already been called.
    std::thread sender([fd] {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(::write(fd, "ambrel://activate?bundle=a\n", 27), 27);
    });
    // Even with a zero timeout, accept waits for the line from a connection that is already open.
    const auto request = listener.accept(0ms);
    sender.join();
    ::close(fd);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, "ambrel://activate?bundle=a");
}

TEST(LaunchSocket, SendersWithoutAWholeURLGiveNothing)
{
    test::TempFolder temp;
    const fs::path socket = temp / "app.sock";
    LaunchSocket::Listener listener(socket);
    EXPECT_FALSE(listener.accept(0ms)) << "nobody connected";

    // A sender that closes before its newline, then one that stays silent.
    for (const bool closes : {true, false}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socket.c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::write(fd, "ambrel://launch", 15), 15);
        if (closes)
            ::close(fd);
        // A partial line followed by close, or a silent connection past the 50 ms limit, yields no
        // request.
        EXPECT_FALSE(listener.accept(closes ? 5s : 50ms)) << closes;
        if (!closes)
            ::close(fd);
    }
    // After those failures the listener still serves a normal sender.
    ASSERT_TRUE(LaunchSocket::send(socket, "ambrel://activate?bundle=a", 2s, 0ms));
    EXPECT_EQ(listener.accept(5s)->url, "ambrel://activate?bundle=a");
}

} // namespace
} // namespace amb
