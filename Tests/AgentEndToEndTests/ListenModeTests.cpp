#include "AgentProcess.h"
#include "RawHost.h"
#include "TransportTestSupport.h"

#include "AmbStream/Transport/Sockets.h"
#include "Support/PrivateFolder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using M = ControlMessage;

// The agent program listening on a socket of its own, its Simulation root in a private folder. The socket lies
// apart, where another user can be let in to dial it.
class ListenModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        agent = std::make_unique<test::AgentProcess>(
            std::vector<std::string> {"--listen", "unix:" + socketPath, "--sim-root", (folder / "sim").string()});
        ASSERT_TRUE(agent->waitForOutput("\n")) << agent->err();
    }
    // Says hello and takes the agent's answer, which must be the first envelope on the connection.
    void shakeHands(test::RawHost& host)
    {
        host.send(test::RawHost::hostHello(1));
        const auto first = host.next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->id, 1u);
        EXPECT_EQ(first->replyTo, 1u);
        const auto* hello = first->message.get<M::hello>();
        ASSERT_TRUE(hello);
        EXPECT_EQ(hello->value.role, Hello::Role::agent);
        EXPECT_EQ(hello->value.agentProto, 2);
    }

    test::PrivateFolder folder;
    test::TempFolder socketFolder;
    const std::string socketPath = (socketFolder / "agent.sock").string();
    std::unique_ptr<test::AgentProcess> agent;
};

TEST_F(ListenModeTest, ServesAHostThatSaysHelloFirst)
{
    EXPECT_EQ(agent->out(), "AmbrelAgent listening on unix:" + socketPath + "\n");
    test::RawHost host(socketPath);
    shakeHands(host);
    host.send(ControlEnvelope {2, std::nullopt, M::status{std::nullopt}});
    const auto answer = host.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->replyTo, 2u);
    const auto* status = answer->message.get<M::status>();
    ASSERT_TRUE(status && status->value);

    // A host that says something else first is closed without an answer; the agent keeps listening.
    test::RawHost rude(socketPath);
    rude.send(ControlEnvelope {1, std::nullopt, M::listApps{}});
    EXPECT_TRUE(rude.closedUnanswered());
    test::RawHost next(socketPath);
    shakeHands(next);
    // The first host disconnecting does not end a listening agent.
    EXPECT_TRUE(agent->running());
}

TEST_F(ListenModeTest, RefusesAHostOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    fs::permissions(socketFolder.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(socketPath, fs::perms::all);
    const Bytes hello = test::RawHost::frame(test::RawHost::hostHello(1));
    const pid_t child = ::fork();
    if (child == 0) {
        // As nobody: dial, say hello, and report whether the agent hung up without a word.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        (void)::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        char byte;
        ::_exit(::recv(fd, &byte, 1, 0) <= 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: could not connect, 3: could not switch user";
    EXPECT_TRUE(agent->waitForOutput("rejected a connection from another user"));
    test::RawHost own(socketPath);
    shakeHands(own);
}

TEST_F(ListenModeTest, AHostileHostLeavesTheAgentAsItWas)
{
    {
        test::RawHost warmUp(socketPath);
        shakeHands(warmUp);
    }
    // Taken after a first host, so that threads made once (timers, workers) are counted in.
    const int descriptors = agent->descriptorCount();
    const int threads = agent->threadCount();

    for (int i = 0; i < 1000; ++i)
        connectSocket(SocketEndpoint::Unix {socketPath});
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    Bytes garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 131 + 7);
    const Case cases[] = {
        {"garbage", garbage},
        {"oversized frame", test::RawHost::headerOnly(64 << 20)},
        {"frame above the limit before hello", test::RawHost::headerOnly(65537)},
        {"deep JSON", test::RawHost::rawControl(deep)},
        {"not an envelope", test::RawHost::rawControl("{\"id\":1}")},
    };
    for (const auto& c : cases) {
        test::RawHost hostile(socketPath);
        hostile.send(c.bytes);
        EXPECT_TRUE(hostile.closedUnanswered()) << c.name;
        test::RawHost fine(socketPath);
        shakeHands(fine);
    }
    EXPECT_TRUE(agent->running());
    EXPECT_TRUE(test::eventually([&] { return agent->descriptorCount() <= descriptors && agent->threadCount() <= threads; },
                                 10s))
        << agent->descriptorCount() << " descriptors (" << descriptors << " before), " << agent->threadCount()
        << " threads (" << threads << " before)";
}

} // namespace
} // namespace amb
