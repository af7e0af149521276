/*
 * Turns the agent's command-line arguments into an AgentConfig. parse reads the options once and
 * records the connection mode and a few optional values. It then builds either a virtual-Mac
 * configuration with fixed guest folders or a Simulation configuration rooted at --sim-root.
 * Simulation results also go through checkSimulationSafety, which resolves each configured folder
 * and refuses real user folders and shared scratch locations. Endpoint lists come out in control,
 * video, input order, which AgentRunner::plan relies on.
 */
#include "AmbAgent/AgentConfig.h"

#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Model/GuestShare.h"
#include "AmbStream/Agent/VsockPorts.h"

#include <array>
#include <cstdlib>
#include <filesystem>

namespace amb {
namespace {

// The original platform's shared scratch folders, then this platform's.
constexpr std::array<std::string_view, 7> worldWritableRoots = {
    "/tmp", "/private/tmp", "/Users/Shared", "/var/tmp", "/private/var/tmp", "/dev/shm", "/run/lock"};

// Appends one path component ("/" + "x" gives "/x", not "//x").
std::string join(const std::string& folder, std::string_view component)
{
    // Only the slash is looked at, so join("/home/a", "Library") gives "/home/a/Library" and
    // join("", "x") gives "/x".
    if (!folder.empty() && folder.back() == '/')
        return folder + std::string(component);
    return folder + "/" + std::string(component);
}

std::string currentFolder()
{
    // A current folder that cannot be read falls back to "/", so a relative --shared-dir still
    // yields an absolute path instead of failing.
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    return error ? std::string("/") : folder.string();
}

// An absolute path with "." and ".." kept as written.
std::string absoluteKeepingDots(const std::string& path)
{
    // Nothing is normalised: "../x" run from /home/a becomes "/home/a/../x"; the safety check
    // resolves it later.
    if (!path.empty() && path.front() == '/')
        return path;
    return join(currentFolder(), path);
}

// An XDG base folder of `home`'s user: the variable when it holds an absolute path, else the default.
std::string xdgFolder(const char* variable, const std::string& home, std::string_view fallback)
{
    // An unset, empty or relative value such as "cfg" is ignored, giving home joined with the
    // fallback.
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    return join(home, fallback);
}

} // namespace

// The host listens on the same ports over vsock and TCP, one per channel, in channel order.
std::vector<SocketEndpoint> AgentConfig::vsockEndpoints()
{
    return {SocketEndpoint::Vsock {hostCID, VsockPorts::control}, SocketEndpoint::Vsock {hostCID, VsockPorts::video},
            SocketEndpoint::Vsock {hostCID, VsockPorts::input}};
}

std::vector<SocketEndpoint> AgentConfig::tcpEndpoints(const std::string& host)
{
    return {SocketEndpoint::Tcp {host, VsockPorts::control}, SocketEndpoint::Tcp {host, VsockPorts::video},
            SocketEndpoint::Tcp {host, VsockPorts::input}};
}

std::string AgentConfig::ParseError::describe() const
{
    // Only unsafe refusals get the prefix; usage errors show the bare text.
    return kind_ == Kind::unsafe ? "refusing to run: " + text_ : text_;
}

const std::string& AgentConfig::guestSharedDir()
{
    // Built once on first use and shared by every later call.
    static const std::string value = join(std::string(guestMountPoint), "Ambrel");
    return value;
}

AgentConfig::AgentConfig(Mode mode, std::string appsDir, std::string sharedDir, std::string prefsDir,
                         std::string supportDir, bool isSimulation, bool exitOnDisconnect, bool clipboardSync,
                         InputInjector::Mode injectionMode)
    : mode(std::move(mode)),
      appsDir(std::move(appsDir)),
      sharedDir(std::move(sharedDir)),
      prefsDir(std::move(prefsDir)),
      supportDir(std::move(supportDir)),
      isSimulation(isSimulation),
      exitOnDisconnect(exitOnDisconnect),
      clipboardSync(clipboardSync),
      injectionMode(injectionMode)
{
}

bool AgentConfig::operator==(const AgentConfig& other) const
{
    return mode == other.mode && appsDir == other.appsDir && sharedDir == other.sharedDir
        && prefsDir == other.prefsDir && supportDir == other.supportDir && isSimulation == other.isSimulation
        && exitOnDisconnect == other.exitOnDisconnect && clipboardSync == other.clipboardSync;
}

AgentConfig AgentConfig::parse(const std::vector<std::string>& arguments, const std::string& home,
                               bool inVirtualMachine)
{
    std::optional<Mode> mode;
    bool markedVirtualMac = false;
    std::optional<std::string> simRoot;
    std::optional<std::string> sharedDirOption;
    std::optional<std::string> inject;

    // Options may come in any order, and a later mode option replaces an earlier one.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Takes the next argument as this option's value and advances i past it. A missing value,
        // or one starting with "--", is a usage error, so "--shared-dir --vsock" does not treat
        // "--vsock" as a folder.
        auto value = [&]() -> std::string {
            if (i + 1 >= arguments.size() || arguments[i + 1].rfind("--", 0) == 0)
                throw ParseError::usage(option + " needs a value");
            return arguments[++i];
        };
        if (option == "--vsock") {
            mode = Mode::Connect {vsockEndpoints()};
            markedVirtualMac = true;
        } else if (option == "--tcp-host") {
            const std::string host = value();
            // Public or malformed addresses are refused before any endpoint is built.
            if (!isPrivateIPv4(host))
                throw ParseError::usage("--tcp-host needs a private IPv4 address (e.g. 192.168.64.1)");
            mode = Mode::Connect {tcpEndpoints(host)};
            markedVirtualMac = true;
        } else if (option == "--connect" || option == "--listen") {
            const std::string text = value();
            const auto endpoint = SocketEndpoint::fromString(text);
            if (!endpoint)
                throw ParseError::usage("bad endpoint " + text);
            // --connect and --listen take unix sockets only; vsock and TCP come only from --vsock
            // and --tcp-host.
            if (!endpoint->isUnix())
                throw ParseError::usage(option + " accepts unix:<path> endpoints only");
            if (option == "--connect")
                mode = Mode::Connect {{*endpoint}};
            else
                mode = Mode::Listen {*endpoint};
        } else if (option == "--sim-root") {
            // --sim-root is standardised through SafePaths, whereas --shared-dir is only made
            // absolute.
            simRoot = SafePaths::standardized(value());
        } else if (option == "--shared-dir") {
            sharedDirOption = absoluteKeepingDots(value());
        } else if (option == "--inject") {
            const std::string text = value();
            if (text != "pid" && text != "hid")
                throw ParseError::usage("--inject pid|hid");
            inject = text;
        } else {
            throw ParseError::usage("unknown argument " + option);
        }
    }

    if (!mode)
        throw ParseError::usage("one of --vsock, --connect unix:<path>, --listen unix:<path> is required");
    // Inside a guest, a unix-socket mode is refused as unsafe even when it is otherwise well
    // formed.
    if (inVirtualMachine && !markedVirtualMac)
        throw ParseError::unsafe("inside a virtual machine the agent runs only with --vsock (or --tcp-host)");

    if (markedVirtualMac) {
        if (simRoot)
            throw ParseError::usage("--sim-root is for Simulation, not --vsock");
        // Virtual-Mac folders are fixed: shared defaults to guestSharedDir, Simulation and
        // exit-on-disconnect are off, and clipboard sync is on. Injection is HID unless --inject
        // pid was given, so omitting the option means HID.
        AgentConfig config(*mode, "/Applications", sharedDirOption.value_or(guestSharedDir()),
                           join(home, "Library/Preferences"), join(home, "Library/Application Support"), false,
                           false, true, inject == "pid" ? InputInjector::Mode::pid : InputInjector::Mode::hid);
        // Only the shared mount is open here, with no exclusions.
        config.openRoots = {std::string(guestMountPoint)};
        return config;
    }

    if (!simRoot)
        throw ParseError::usage("--connect/--listen need --sim-root <dir>");
    // Only an explicit "hid" is refused; no option, or "pid", continues with pid injection.
    if (inject == "hid")
        throw ParseError::unsafe("Simulation injects with postToPid only (HID events move the user's cursor)");
    // Connect mode exits when the host disconnects; listen mode keeps running for the next host.
    AgentConfig config = simulation(*mode, *simRoot, mode->connect() != nullptr);
    // Home is open apart from home/Library, which holds the real preferences and support folders.
    config.openRoots = {config.sharedDir, home};
    config.openExclusions = {join(home, "Library")};
    config.checkSimulationSafety(home);
    return config;
}

bool AgentConfig::runningInVirtualMachine(std::string_view markerFile)
{
    std::error_code error;
    // Any filesystem error counts as no marker, so the machine is treated as not a guest.
    return std::filesystem::exists(std::filesystem::path(markerFile), error);
}

AgentConfig AgentConfig::simulation(Mode mode, const std::string& root, bool exitOnDisconnect)
{
    // Lays out root/Applications, root/Shared, root/Library/Preferences and
    // root/Library/Application Support, with clipboard sync off and pid injection.
    return AgentConfig(std::move(mode), join(root, "Applications"), join(root, "Shared"),
                       join(root, "Library/Preferences"), join(root, "Library/Application Support"), true,
                       exitOnDisconnect, false, InputInjector::Mode::pid);
}

bool AgentConfig::isPrivateIPv4(std::string_view text)
{
    return GuestShare::isPrivateIPv4(text);
}

void AgentConfig::checkSimulationSafety(const std::string& home) const
{
    if (!isSimulation)
        return;
    // The folders Simulation must never write to, including the XDG config and data folders that
    // the environment may redirect.
    const std::vector<std::string> realFolders = {
        join(home, "Library/Preferences"),
        join(home, "Library/Application Support"),
        join(home, "Library"),
        join(home, "Applications"),
        "/Applications",
        home,
        xdgFolder("XDG_CONFIG_HOME", home, ".config"),
        xdgFolder("XDG_DATA_HOME", home, ".local/share"),
    };
    std::vector<std::string> resolvedReal;
    // Both sides pass through SafePaths::resolvedPath, so the comparison uses the same form on
    // each side.
    for (const auto& folder : realFolders)
        resolvedReal.push_back(SafePaths::resolvedPath(folder));

    for (const std::string* folder : {&appsDir, &sharedDir, &prefsDir, &supportDir}) {
        const std::string resolved = SafePaths::resolvedPath(*folder);
        for (const auto& real : resolvedReal)
            if (resolved == real)
                throw ParseError::unsafe(*folder + " is a real user folder");
        for (std::string_view root : worldWritableRoots)
            if (resolved == root || resolved.rfind(std::string(root) + "/", 0) == 0)
                throw ParseError::unsafe(*folder + " is in a world-writable location");
    }
}

} // namespace amb
