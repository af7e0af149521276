/*
 * Runs a simulated guest backend with a live agent link and dials extra connections to its socket,
 * checking that bad or surplus peers are dropped without harming the established link. Each case
 * sends bytes, expects the host to hang up and log a reason, then makes sure the link still
 * answers a quitApp request. Open descriptors and threads are counted before and after, so dropped
 * connections must leave nothing behind.
 */
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Wire/ControlMessage.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/AmbrelVersion.h"
#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "AmbStream/Transport/SocketEndpoint.h"
#include "AmbStream/Transport/Sockets.h"
#include "Support/Hex.h"
#include "Support/TempFolder.h"
#include "Support/Transport/TransportTestSupport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace amb {
namespace {

using namespace std::chrono_literals;

Bytes helloFrame(Hello::Role role, int64_t version)
{
    // Version and role come from the caller so the tests can offer hellos the host must refuse.
    Hello hello {version, role, std::string(AmbrelVersion::string), "test", "x86_64", {"channel:control"}, 2};
    return WireMessage(WireMessage::control{ControlEnvelope {1, std::nullopt, ControlMessage(ControlMessage::hello{hello})}}).encoded(1);
}

// True when the host ends the connection within the time (end of file or reset), whatever it sent first.
bool hostHangsUp(int fd, std::chrono::milliseconds timeout = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p {fd, POLLIN, 0};
        // Polling in 50 ms steps lets the loop reach the deadline even when the host sends nothing
        // at all.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Data read here is thrown away; only end of file (0) or an error (-1) counts as a
        // hang-up.
        if (n <= 0)
            return true;
    }
    // The connection was still open at the deadline.
    return false;
}

class HostilePeerTest : public ::testing::Test {
protected:
    // temp is declared before scoped, so it is constructed first and its path is ready when scoped
    // is made from it.
    HostilePeerTest() : scoped(temp / "root") {}
    void SetUp() override
    {
        backend = std::make_unique<SimulatedGuestBackend>(temp / "guest", test::fixtureAgentPath());
        link = backend->start(nullptr);
        // The first request waits until both video and input are up, so the baseline counts
        // include them.
        ASSERT_TRUE(test::eventually([&] { return link->video() && link->input(); }));
        expectLinkServes(); // whatever the first request starts is part of the baseline
    }
    void TearDown() override
    {
        link.reset();
        backend->stop();
    }
    UniqueFd dial() { return connectSocket(SocketEndpoint::Unix {backend->socketPath()}); }
    void expectLinkServes() { EXPECT_EQ(link->control()->request(ControlMessage(ControlMessage::quitApp{1}), std::chrono::seconds(5)), ControlMessage(ControlMessage::ok{})); }

    test::TempFolder temp;
    Folders::ScopedRoot scoped;
    std::unique_ptr<SimulatedGuestBackend> backend;
    std::shared_ptr<AgentLink> link;
};

TEST_F(HostilePeerTest, BadInputEndsOnlyThatConnection)
{
    // Counts taken before any hostile connection; the final check expects the process to return to
    // them.
    const int descriptors = test::openDescriptorCount();
    const int threads = test::threadCount();
    const struct {
        const char* name;
        Bytes input;
        std::string logged;
    } cases[] = {
        {"garbage", test::hex("DE AD BE EF 00 01 02 03 04 05 06 07 08 09 0A 0B 0C"), "protocol error"},
        {"wrong magic", test::hex("41 6D 62 51 01 01 00 00 02 00 00 00 01 00 00 00 7B 7D"), "protocol error"},
        {"4 GiB frame", test::hex("41 6D 62 50 01 01 00 00 FF FF FF FF 01 00 00 00"), "protocol error"},
        {"over the handshake cap",
         test::hex("41 6D 62 50 01 01 00 00 01 00 01 00 01 00 00 00"), "protocol error"},
        {"agent hello of version 2", helloFrame(Hello::Role::agent, 2),
         "refused agent connection: expected agent hello v1"},
        {"hello of the host role", helloFrame(Hello::Role::host, 1),
         "refused agent connection: expected agent hello v1"},
        {"second agent", helloFrame(Hello::Role::agent, 1), "refused agent connection: an agent is already connected"},
    };
    // The last case is a valid agent hello v1, refused only because the fixture's agent is already
    // connected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        auto fd = dial();
        // MSG_NOSIGNAL keeps a peer the host has already closed from raising SIGPIPE in the test
        // process.
        ASSERT_EQ(::send(fd.get(), c.input.data(), c.input.size(), MSG_NOSIGNAL), ssize_t(c.input.size()));
        EXPECT_TRUE(hostHangsUp(fd.get()));
        EXPECT_TRUE(log.waitFor(c.logged)) << c.logged;
        // After each refusal the existing link must still answer.
        expectLinkServes();
    }
    EXPECT_TRUE(test::returnsTo(descriptors, threads));
}

TEST_F(HostilePeerTest, AThousandConnectionsAtOnce)
{
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The soft limit is raised only when it is below 4096 and the hard limit allows it, since 1000
    // sockets are dialled at once below.
    if (limit.rlim_cur < 4096 && limit.rlim_max >= 4096) {
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int descriptors = test::openDescriptorCount();
    const int threads = test::threadCount();
    test::LogCapture log;
    std::vector<UniqueFd> peers(1000);
    std::vector<std::thread> dialers;
    for (int t = 0; t < 10; ++t)
        dialers.emplace_back([&, t] {
            // Ten dialers take interleaved indices (t, t + 10, ...), so each slot of peers is
            // written by exactly one thread.
            for (int i = t; i < 1000; i += 10) {
                peers[size_t(i)] = dial();
                // Half of them speak garbage, half say nothing.
                if (i % 2 == 0)
                    ::send(peers[size_t(i)].get(), "junkjunkjunkjunk", 16, MSG_NOSIGNAL);
            }
        });
    for (auto& dialer : dialers)
        dialer.join();
    // The link must serve while the thousand connections are still pending.
    expectLinkServes();
    int hungUp = 0;
    for (auto& peer : peers)
        hungUp += hostHangsUp(peer.get(), 7s);
    EXPECT_EQ(hungUp, 1000);
    // Pending handshakes are capped, and the host drops the surplus with this message.
    EXPECT_TRUE(log.contains("too many pending agent handshakes; dropping sim-agent-"));
    expectLinkServes();
    // Every peer is closed before the counts are compared, so nothing is still held on this side.
    peers.clear();
    EXPECT_TRUE(test::returnsTo(descriptors, threads));
}

} // namespace
} // namespace amb
