#include "Support/AgentProgram/AgentProcess.h"
#include "Support/AgentProgram/RawHost.h"
#include "Support/Transport/TransportTestSupport.h"

#include "AmbStream/Transport/Sockets.h"
#include "Support/PrivateFolder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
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

// Connections held until the agent has no descriptor left make its accept fail for a while; once they are gone, a
// new host is served.
TEST_F(ListenModeTest, OutOfDescriptorsTheAgentPausesAndListensOn)
{
    constexpr rlim_t limit = 96;
    const std::string limitedSocket = (socketFolder / "limited.sock").string();
    rlimit original {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = limit;
    // The agent inherits the lowered limit; this process has it back at once.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    auto limited = std::make_unique<test::AgentProcess>(std::vector<std::string> {
        "--listen", "unix:" + limitedSocket, "--sim-root", (folder / "limited").string()});
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    ASSERT_TRUE(limited->waitForOutput("\n")) << limited->err();

    // A connection that does not wait for room in the agent's backlog: nothing when there is none.
    const auto dial = [&]() -> std::optional<UniqueFd> {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", limitedSocket.c_str());
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return std::nullopt;
        return fd;
    };
    // Dial until the agent holds every descriptor it may have and its backlog is full.
    std::vector<UniqueFd> held;
    const bool exhausted = test::eventually([&] {
        for (int i = 0; i < 16; ++i) {
            auto fd = dial();
            if (!fd)
                break;
            held.push_back(std::move(*fd));
        }
        return limited->descriptorCount() >= int(limit);
    }, 20s);
    ASSERT_TRUE(exhausted) << limited->descriptorCount() << " descriptors in the agent, " << held.size() << " held";
    held.clear();

    // An agent that stopped listening leaves its backlog full for good.
    std::optional<UniqueFd> connected;
    ASSERT_TRUE(test::eventually([&] { return (connected = dial()).has_value(); }, 20s)) << "the agent stopped accepting";
    ASSERT_EQ(::fcntl(connected->get(), F_SETFL, 0), 0);
    test::RawHost host(std::move(*connected));
    host.send(test::RawHost::hostHello(1));
    const auto answer = host.next(20s);
    ASSERT_TRUE(answer) << limited->err();
    EXPECT_TRUE(answer->message.get<M::hello>());
    EXPECT_TRUE(limited->running());
}

// Hidden staging folders that a killed install left in the apps folder are gone once the agent listens.
TEST(ListenModeStartTest, TheAgentRemovesLeftoverStagingFoldersAtStart)
{
    test::PrivateFolder folder;
    test::TempFolder socketFolder;
    const fs::path apps = folder / "sim/Applications";
    fs::create_directories(apps / ".amb-install-0000/Old.app/Contents");
    fs::create_directories(apps / "Kept.app/Contents");
    test::AgentProcess agent({"--listen", "unix:" + (socketFolder / "agent.sock").string(), "--sim-root",
                              (folder / "sim").string()});
    ASSERT_TRUE(agent.waitForOutput("\n")) << agent.err();
    EXPECT_FALSE(fs::exists(apps / ".amb-install-0000"));
    EXPECT_TRUE(fs::exists(apps / "Kept.app"));
}

} // namespace
} // namespace amb
