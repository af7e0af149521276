/*
 * Tests AgentConfig::parse: which command lines are refused and with what text, what mode, folders
 * and injection mode a valid line yields in the virtual-machine and Simulation setups, and the
 * folder checks Simulation applies to its root. The helper outcome runs parse and turns a thrown
 * ParseError into "usage: …" or "unsafe: …", so refusals read as tables of expected strings. The
 * folder tests point the XDG variables at a private fake home through ScopedVariable, which puts
 * the previous values back afterwards. runningInVirtualMachine is checked against a marker file
 * that is absent and then present.
 */
#include "AmbAgent/AgentConfig.h"
#include "Support/PrivateFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace amb {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Kind = AgentConfig::ParseError::Kind;

// A fixed home for parse; the derived folders follow it, so prefsDir becomes this plus
// "/Library/Preferences".
const std::string home = "/home/ada";

// The error a command line gives, as "usage: text" or "unsafe: text"; "ok" when it parses.
std::string outcome(const Args& arguments, bool inVirtualMachine = false, const std::string& homeFolder = home)
{
    try {
        // The parsed config is dropped; only whether parse throws matters here.
        AgentConfig::parse(arguments, homeFolder, inVirtualMachine);
        return "ok";
    } catch (const AgentConfig::ParseError& error) {
        // The kind picks the prefix, so a usage refusal reads "usage: bad endpoint foo".
        return std::string(error.kind() == Kind::usage ? "usage: " : "unsafe: ") + error.text();
    }
}

SocketEndpoint unixAt(const std::string& path) { return SocketEndpoint::Unix {path}; }

std::vector<SocketEndpoint> vsockEndpoints()
{
    // --vsock expands to these three endpoints, in this order: the same first value and ports 5000
    // to 5002.
    return {SocketEndpoint::Vsock {2, 5000}, SocketEndpoint::Vsock {2, 5001}, SocketEndpoint::Vsock {2, 5002}};
}

std::vector<SocketEndpoint> tcpEndpoints(const std::string& host)
{
    // --tcp-host expands to the same three ports on the given host, in the same order.
    return {SocketEndpoint::Tcp {host, 5000}, SocketEndpoint::Tcp {host, 5001}, SocketEndpoint::Tcp {host, 5002}};
}

TEST(AgentConfigTest, RefusedCommandLinesNameTheirFault)
{
    struct Case {
        Args arguments;
        bool inVirtualMachine;
        std::string expected;
    };
    // Worth noting in this table: -h and --help are unknown; a value that begins with "--" is not
    // taken as a value, so --connect --vsock lacks one; inside a virtual machine --connect is
    // unsafe even with --sim-root; and --vsock still forbids --sim-root after a later --connect.
    const Case cases[] = {
        {{}, false, "usage: one of --vsock, --connect unix:<path>, --listen unix:<path> is required"},
        {{"--sim-root", "/srv/sim"}, false, "usage: one of --vsock, --connect unix:<path>, --listen unix:<path> is required"},
        {{"-h"}, false, "usage: unknown argument -h"},
        {{"--help"}, false, "usage: unknown argument --help"},
        {{"--connect"}, false, "usage: --connect needs a value"},
        {{"--connect", "--vsock"}, false, "usage: --connect needs a value"},
        {{"--vsock", "--shared-dir"}, false, "usage: --shared-dir needs a value"},
        {{"--tcp-host", "8.8.8.8"}, false, "usage: --tcp-host needs a private IPv4 address (e.g. 192.168.64.1)"},
        {{"--connect", "foo"}, false, "usage: bad endpoint foo"},
        {{"--connect", "tcp:127.0.0.1:5000"}, false, "usage: --connect accepts unix:<path> endpoints only"},
        {{"--listen", "vsock:2:5000"}, false, "usage: --listen accepts unix:<path> endpoints only"},
        {{"--inject", "HID"}, false, "usage: --inject pid|hid"},
        // A value may begin with a single "-"; this one is read as a value and then refused for what it says.
        {{"--inject", "-pid"}, false, "usage: --inject pid|hid"},
        // The first bad argument from the left decides.
        {{"--inject", "x", "--bogus"}, false, "usage: --inject pid|hid"},
        {{"--bogus", "--inject", "x"}, false, "usage: unknown argument --bogus"},
        {{"--connect", "unix:/a", "--sim-root", "/srv/sim"}, true,
         "unsafe: inside a virtual machine the agent runs only with --vsock (or --tcp-host)"},
        {{"--vsock", "--sim-root", "/srv/sim"}, false, "usage: --sim-root is for Simulation, not --vsock"},
        {{"--vsock", "--connect", "unix:/a", "--sim-root", "/srv/sim"}, false,
         "usage: --sim-root is for Simulation, not --vsock"},
        {{"--connect", "unix:/a"}, false, "usage: --connect/--listen need --sim-root <dir>"},
        {{"--connect", "unix:/a", "--sim-root", "/srv/sim", "--inject", "hid"}, false,
         "unsafe: Simulation injects with postToPid only (HID events move the user's cursor)"},
    };
    // The arguments are joined with spaces only to name the failing case.
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.arguments)
            line += a + " ";
        EXPECT_EQ(outcome(c.arguments, c.inVirtualMachine), c.expected) << line;
    }
}

TEST(AgentConfigTest, ErrorDescriptionsAreWhatStandardErrorShows)
{
    // A usage description is the bare text, while an unsafe one gets "refusing to run: " in front.
    EXPECT_EQ(AgentConfig::ParseError::usage("bad endpoint foo").description(), "bad endpoint foo");
    EXPECT_EQ(AgentConfig::ParseError::unsafe("/x is a real user folder").description(),
              "refusing to run: /x is a real user folder");
}

TEST(AgentConfigTest, TcpHostTakesPrivateAddressesOnly)
{
    // Each accepted host gives Connect mode over its three TCP endpoints.
    for (const char* accepted : {"10.0.0.1", "172.16.0.1", "172.31.255.255", "192.168.64.1", "10..0.0.1"}) {
        const auto config = AgentConfig::parse({"--tcp-host", accepted}, home, false);
        EXPECT_EQ(config.mode, AgentConfig::Mode(AgentConfig::Mode::Connect {tcpEndpoints(accepted)})) << accepted;
    }
    // Refused are hosts outside the private ranges, loopback, too few or too many parts, a part
    // above 255, and a name instead of numbers; all get the same message.
    for (const char* refused :
         {"172.32.0.1", "192.169.0.1", "127.0.0.1", "10.0.0", "10.0.0.256", "10.0.0.1.5", "localhost"})
        EXPECT_EQ(outcome({"--tcp-host", refused}),
                  "usage: --tcp-host needs a private IPv4 address (e.g. 192.168.64.1)")
            << refused;
}

TEST(AgentConfigTest, VirtualMacConfiguration)
{
    struct Case {
        Args arguments;
        bool inVirtualMachine;
        AgentConfig::Mode mode;
        std::string sharedDir;
        InputInjector::Mode injection;
    };
    // Inside a virtual machine injection defaults to hid, --inject pid is taken outside one, the
    // last --inject wins, and --shared-dir is kept as written.
    const Case cases[] = {
        {{"--vsock"}, true, AgentConfig::Mode::Connect {vsockEndpoints()}, "/Volumes/My Shared Files/Ambrel",
         InputInjector::Mode::hid},
        {{"--vsock", "--inject", "pid"}, false, AgentConfig::Mode::Connect {vsockEndpoints()},
         "/Volumes/My Shared Files/Ambrel", InputInjector::Mode::pid},
        {{"--tcp-host", "192.168.64.1", "--inject", "pid", "--inject", "hid"}, true,
         AgentConfig::Mode::Connect {tcpEndpoints("192.168.64.1")}, "/Volumes/My Shared Files/Ambrel",
         InputInjector::Mode::hid},
        // "." and ".." stay in the shared folder as written.
        {{"--vsock", "--shared-dir", "/mnt/./x/../y"}, false, AgentConfig::Mode::Connect {vsockEndpoints()},
         "/mnt/./x/../y", InputInjector::Mode::hid},
        // The mark of --vsock stays although --connect replaced the mode.
        {{"--vsock", "--connect", "unix:/a.sock"}, false, AgentConfig::Mode::Connect {{unixAt("/a.sock")}},
         "/Volumes/My Shared Files/Ambrel", InputInjector::Mode::hid},
    };
    for (const auto& c : cases) {
        const auto config = AgentConfig::parse(c.arguments, home, c.inVirtualMachine);
        // Every case expects the same folders under home and the same three flags; only the mode,
        // the shared folder and the injection mode vary.
        const AgentConfig expected(c.mode, "/Applications", c.sharedDir, home + "/Library/Preferences",
                                   home + "/Library/Application Support", false, false, true, c.injection);
        EXPECT_EQ(config, expected) << c.arguments.front();
        EXPECT_EQ(config.injectionMode, c.injection);
        // openRoots stays the parent of the default shared folder even when --shared-dir points
        // elsewhere, as in the "/mnt/./x/../y" case.
        EXPECT_EQ(config.openRoots, std::vector<std::string> {"/Volumes/My Shared Files"});
        EXPECT_TRUE(config.openExclusions.empty());
    }
}

TEST(AgentConfigTest, SimulationConfiguration)
{
    // The later --connect wins, so only b.sock remains, and the root "/srv/./sim/x/.." is
    // normalised to "/srv/sim", unlike --shared-dir above.
    const auto dialling = AgentConfig::parse(
        {"--connect", "unix:/a.sock", "--connect", "unix:/b.sock", "--sim-root", "/srv/./sim/x/..", "--inject", "pid"},
        home, false);
    // Dialling in Simulation passes true to simulation(), so the process ends when the host
    // disconnects.
    EXPECT_EQ(dialling, AgentConfig::simulation(AgentConfig::Mode::Connect {{unixAt("/b.sock")}}, "/srv/sim", true));
    EXPECT_EQ(dialling.appsDir, "/srv/sim/Applications");
    EXPECT_EQ(dialling.sharedDir, "/srv/sim/Shared");
    EXPECT_EQ(dialling.prefsDir, "/srv/sim/Library/Preferences");
    EXPECT_EQ(dialling.supportDir, "/srv/sim/Library/Application Support");
    EXPECT_TRUE(dialling.isSimulation);
    EXPECT_TRUE(dialling.exitOnDisconnect);
    EXPECT_FALSE(dialling.clipboardSync);
    EXPECT_EQ(dialling.injectionMode, InputInjector::Mode::pid);
    // Simulation may open files in its own Shared folder and anywhere in home except home's
    // Library.
    EXPECT_EQ(dialling.openRoots, (std::vector<std::string> {"/srv/sim/Shared", home}));
    EXPECT_EQ(dialling.openExclusions, std::vector<std::string> {home + "/Library"});

    // --shared-dir is accepted and has no effect; listening does not end the process on a disconnect.
    const auto listening =
        AgentConfig::parse({"--listen", "unix:/a.sock", "--sim-root", "/srv/sim", "--shared-dir", "/elsewhere"}, home,
                           false);
    // The same root gives the same folders; only Listen mode and the false flag differ.
    EXPECT_EQ(listening, AgentConfig::simulation(AgentConfig::Mode::Listen {unixAt("/a.sock")}, "/srv/sim", false));
    EXPECT_FALSE(listening.exitOnDisconnect);
}

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    // The old value is saved first so the destructor can put it back.
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        // A variable that was unset before is unset again rather than left empty.
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(AgentConfigTest, SimulationStaysOutOfRealAndSharedFolders)
{
    test::PrivateFolder folder;
    // The fake home is passed to parse as the home folder, and the XDG variables below point into
    // it.
    const std::string h = (folder / "home").string();
    fs::create_directories(h + "/.config");
    // With XDG_CONFIG_HOME here, the fake home's config folder counts as a real user folder, which
    // the linked-config case relies on.
    const ScopedVariable config("XDG_CONFIG_HOME", h + "/.config");
    const ScopedVariable data("XDG_DATA_HOME", h + "/.local/share");

    // Each root gets a Shared entry that is a symlink, so these cases show the check follows the
    // link to its target.
    auto rootWithShared = [&](const std::string& name, const fs::path& target) {
        const auto root = folder / name;
        fs::create_directories(root);
        fs::create_directory_symlink(target, root / "Shared");
        return root.string();
    };
    const std::string linkedHome = rootWithShared("linked-home", h);
    const std::string linkedConfig = rootWithShared("linked-config", h + "/.config");
    const std::string linkedTmp = rootWithShared("linked-tmp", "/tmp");
    const std::string linkedElsewhere = rootWithShared("linked-elsewhere", folder / "fine");

    struct Case {
        std::string root;
        std::string expected;
    };
    // The Applications folder is judged before Shared, so a root at home or at "/" is refused for
    // Applications. "/tmpfoo" passes although it starts with "/tmp", and a Shared link into an
    // ordinary folder passes.
    const Case cases[] = {
        // The applications folder is tested first.
        {h, "unsafe: " + h + "/Applications is a real user folder"},
        {"/", "unsafe: /Applications is a real user folder"},
        {linkedHome, "unsafe: " + linkedHome + "/Shared is a real user folder"},
        {linkedConfig, "unsafe: " + linkedConfig + "/Shared is a real user folder"},
        {linkedTmp, "unsafe: " + linkedTmp + "/Shared is in a world-writable location"},
        {"/tmp/sim", "unsafe: /tmp/sim/Applications is in a world-writable location"},
        {"/tmp", "unsafe: /tmp/Applications is in a world-writable location"},
        {"/var/tmp/sim", "unsafe: /var/tmp/sim/Applications is in a world-writable location"},
        {"/dev/shm/sim", "unsafe: /dev/shm/sim/Applications is in a world-writable location"},
        {"/run/lock/sim", "unsafe: /run/lock/sim/Applications is in a world-writable location"},
        {"/private/tmp/sim", "unsafe: /private/tmp/sim/Applications is in a world-writable location"},
        {"/Users/Shared/sim", "unsafe: /Users/Shared/sim/Applications is in a world-writable location"},
        {"/tmpfoo", "ok"},
        {linkedElsewhere, "ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome({"--connect", "unix:/a.sock", "--sim-root", c.root}, false, h), c.expected) << c.root;
}

TEST(AgentConfigTest, SafetyCheckLeavesTheVirtualMacAlone)
{
    // A --vsock config with "/tmp" as home parses, and its safety check does not throw, because
    // the checks are for Simulation.
    const auto config = AgentConfig::parse({"--vsock"}, "/tmp", false);
    EXPECT_NO_THROW(config.checkSimulationSafety("/tmp"));
}

TEST(AgentConfigTest, OurGuestIsToldByItsMarkerFile)
{
    test::PrivateFolder folder;
    const auto marker = folder / "guest";
    // With no file at the marker path the answer is false; once the file is written with one
    // newline it is true.
    EXPECT_FALSE(AgentConfig::runningInVirtualMachine(marker.string()));
    std::ofstream(marker).put('\n');
    EXPECT_TRUE(AgentConfig::runningInVirtualMachine(marker.string()));
}

} // namespace
} // namespace amb
