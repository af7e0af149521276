/*
 * Tests how AgentConfig picks the endpoints for a connection attempt and how it finds the default
 * gateway in route-table text. A vsock configuration with a shared folder may switch to TCP ports
 * 5000 to 5002 on the host named in share/.ambrel/transport. It does so only when that host equals
 * the gateway the lookup returns, and the fixture counts lookups to show when the file alone
 * decided. Further tests check that other configurations never look, that only a small regular
 * file counts and is read without blocking, and that gateway() parses rows in the layout of
 * Linux's /proc/net/route.
 */
#include "AmbAgent/AgentConfig.h"
#include "Support/PrivateFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace amb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The endpoints that the vsock configuration keeps whenever the choice file is not followed.
std::vector<SocketEndpoint> vsockEndpoints()
{
    return {SocketEndpoint::Vsock {2, 5000}, SocketEndpoint::Vsock {2, 5001}, SocketEndpoint::Vsock {2, 5002}};
}

// The same three ports on a TCP host, which is what a followed choice yields.
std::vector<SocketEndpoint> tcpEndpoints(const std::string& host)
{
    return {SocketEndpoint::Tcp {host, 5000}, SocketEndpoint::Tcp {host, 5001}, SocketEndpoint::Tcp {host, 5002}};
}

class HostEndpointsTest : public ::testing::Test {
protected:
    // Creates the hidden folder if needed and writes the text exactly as given, newline included.
    void writeChoice(const std::string& text)
    {
        fs::create_directories(folder / "share/.ambrel");
        std::ofstream(folder / "share/.ambrel/transport", std::ios::binary) << text;
    }
    // The endpoints of one attempt, with a gateway lookup that counts its calls.
    std::vector<SocketEndpoint> attempt(const AgentConfig& config, std::optional<std::string> gateway)
    {
        // Each configuration's own endpoints are the defaults, handed back whenever no choice is
        // followed.
        const auto defaults = config.mode.connect()->endpoints;
        // The lookup counts every call, which shows whether the file was refused before the
        // gateway was asked.
        return config.currentEndpoints(defaults, [&] {
            ++gatewayLookups;
            return gateway;
        });
    }
    AgentConfig vsockConfig() const
    {
        return AgentConfig::parse({"--vsock", "--shared-dir", (folder / "share").string()}, "/home/ada", false);
    }

    test::PrivateFolder folder;
    int gatewayLookups = 0;
};

TEST_F(HostEndpointsTest, VsockTurnsToTcpOnlyForTheGateway)
{
    struct Case {
        std::optional<std::string> file;
        std::optional<std::string> gateway;
        std::vector<SocketEndpoint> expected;
        int lookups;
    };
    const Case cases[] = {
        {"tcp 192.168.64.1\n", "192.168.64.1", tcpEndpoints("192.168.64.1"), 1},
        {"tcp 192.168.64.1\n", "192.168.64.2", vsockEndpoints(), 1},
        {"tcp 192.168.64.1\n", std::nullopt, vsockEndpoints(), 1},
        // The texts are compared as written.
        {"tcp 192.168.064.1\n", "192.168.64.1", vsockEndpoints(), 1},
        {"tcp 8.8.8.8\n", "8.8.8.8", vsockEndpoints(), 0},
        {"tcp 192.168.64.1 5000\n", "192.168.64.1", vsockEndpoints(), 0},
        {std::nullopt, "192.168.64.1", vsockEndpoints(), 0},
    };
    for (const auto& c : cases) {
        // Clears the previous case's file, so a case without one really has none.
        fs::remove_all(folder / "share");
        if (c.file)
            writeChoice(*c.file);
        gatewayLookups = 0;
        EXPECT_EQ(attempt(vsockConfig(), c.gateway), c.expected) << c.file.value_or("(no file)");
        EXPECT_EQ(gatewayLookups, c.lookups) << c.file.value_or("(no file)");
    }
}

TEST_F(HostEndpointsTest, OtherConfigurationsNeverLook)
{
    writeChoice("tcp 192.168.64.1\n");
    const AgentConfig configs[] = {
        AgentConfig::parse({"--tcp-host", "10.0.2.2", "--shared-dir", (folder / "share").string()}, "/home/ada", false),
        AgentConfig::parse({"--vsock", "--connect", "unix:/a.sock", "--shared-dir", (folder / "share").string()},
                           "/home/ada", false),
        AgentConfig::simulation(AgentConfig::Mode::Connect {vsockEndpoints()}, folder.path().string(), true),
    };
    for (const auto& config : configs) {
        // Every one keeps its own endpoints despite a valid choice file and a matching gateway.
        EXPECT_EQ(attempt(config, "192.168.64.1"), config.mode.connect()->endpoints);
        // With empty defaults the answer is empty too. This lambda does not count, so the zero
        // checked below covers only the attempt calls.
        EXPECT_EQ(config.currentEndpoints({}, [&] { return std::optional<std::string>("192.168.64.1"); }),
                  std::vector<SocketEndpoint> {});
    }
    EXPECT_EQ(gatewayLookups, 0);
}

// The choice file lies in a folder the guest's other users may write: a link, a pipe or a huge file is not a
// choice, and reading it never waits.
TEST_F(HostEndpointsTest, OnlyASmallRegularFileIsAChoice)
{
    const fs::path choice = folder / "share/.ambrel/transport";
    const std::string valid = "tcp 192.168.64.1\n";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a link to a valid choice",
         [&] {
             std::ofstream(folder / "elsewhere") << valid;
             fs::create_symlink(folder / "elsewhere", choice);
         }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(choice.c_str(), 0600), 0); }},
        {"a folder", [&] { fs::create_directory(choice); }},
        {"a valid choice padded past 4 KiB", [&] { writeChoice(valid + std::string(8192, ' ')); }},
    };
    for (const auto& c : cases) {
        // Resets the share and the link target, so each case starts from an empty hidden folder.
        fs::remove_all(folder / "share");
        fs::remove(folder / "elsewhere");
        fs::create_directories(choice.parent_path());
        c.make();
        gatewayLookups = 0;
        // Runs on its own thread, so a read that blocks, as one opening the pipe would, can be
        // timed out instead of hanging the test.
        auto result = std::async(std::launch::async, [&] { return attempt(vsockConfig(), "192.168.64.1"); });
        if (result.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << c.name << ": the read waits";
            // Lets a read blocked on the pipe go.
            const int writer = ::open(choice.c_str(), O_WRONLY | O_NONBLOCK);
            // Waits for the released read, so the next case does not remove the folder under it.
            result.wait();
            ::close(writer);
            continue;
        }
        // Each refused choice leaves the vsock endpoints, and none gets as far as a gateway
        // lookup.
        EXPECT_EQ(result.get(), vsockEndpoints()) << c.name;
        EXPECT_EQ(gatewayLookups, 0) << c.name;
    }
    // The same choice as a small regular file is followed.
    fs::remove_all(folder / "share");
    // 17 + 1000 = 1017 bytes, within the limit.
    writeChoice(valid + std::string(1000, ' '));
    EXPECT_EQ(attempt(vsockConfig(), "192.168.64.1"), tcpEndpoints("192.168.64.1"));
}

TEST(DefaultGatewayTest, UpDefaultRouteThroughAGatewayWithTheLowestMetric)
{
    // Column header of Linux's /proc/net/route; rows carry the addresses and flags in hex.
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        std::string rows;
        std::optional<std::string> gateway;
    };
    // The first row alone is a default route that is up and goes through a gateway.
    const Case cases[] = {
        {"eth0\t00000000\t0140A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "192.168.64.1"},
        // A network route first, then the default one.
        {"eth0\t0040A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
         "eth0\t00000000\t0202000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "10.0.2.2"},
        // Of two default routes the one with the lowest metric, the first of equals.
        {"wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
         "eth0\t00000000\t0202000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
         "eth1\t00000000\t0302000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "10.0.2.2"},
        // Not through a gateway, or not up.
        {"eth0\t00000000\t00000000\t0001\t0\t0\t100\t00000000\t0\t0\t0\n", std::nullopt},
        {"eth0\t00000000\t0140A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", std::nullopt},
        {"eth0\t00000000\t0140A8C0\n", std::nullopt},
        {"", std::nullopt},
    };
    // In the two-default case, the winning gateway field equals the previous case's, so eth0 at
    // metric 100 beats wlan0 at 600 and precedes eth1. A row cut short after its gateway, or no
    // rows at all, gives nullopt.
    for (const auto& c : cases)
        EXPECT_EQ(AgentConfig::gateway(header + c.rows), c.gateway) << c.rows;
}

} // namespace
} // namespace amb
