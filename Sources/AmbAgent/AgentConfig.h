#pragma once

#include "AmbCore/Support/Error.h"
#include "AmbStream/Input/InputInjector.h"
#include "AmbStream/Transport/SocketEndpoint.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace amb {

// The agent's parsed command line: how it reaches the host and which folders it works in. Fixed for the
// life of the process; the service and the runner each hold a copy.
struct AgentConfig {
    struct Mode {
        // Dial the host: one endpoint for all three channels, or control, video and input in this order.
        struct Connect {
            std::vector<SocketEndpoint> endpoints;
            bool operator==(const Connect&) const = default;
        };
        // Listen on a unix socket and wait for the host.
        struct Listen {
            SocketEndpoint endpoint;
            bool operator==(const Listen&) const = default;
        };
        std::variant<Connect, Listen> value;

        Mode(Connect c) : value(std::move(c)) {}
        Mode(Listen l) : value(std::move(l)) {}
        const Connect* connect() const { return std::get_if<Connect>(&value); }
        const Listen* listen() const { return std::get_if<Listen>(&value); }
        bool operator==(const Mode&) const = default;
    };

    // A refused command line. `usage`: malformed, shown as the text; `unsafe`: well formed but refused,
    // shown as "refusing to run: " + the text.
    class ParseError : public Error {
    public:
        enum class Kind { usage, unsafe };
        static ParseError usage(std::string text) { return {Kind::usage, std::move(text)}; }
        static ParseError unsafe(std::string text) { return {Kind::unsafe, std::move(text)}; }

        Kind kind() const { return kind_; }
        const std::string& text() const { return text_; }
        bool operator==(const ParseError& other) const { return kind_ == other.kind_ && text_ == other.text_; }

    private:
        ParseError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) { setText(describe()); }
        std::string describe() const;
        Kind kind_;
        std::string text_;
    };

    using GatewayLookup = std::function<std::optional<std::string>()>;

    static constexpr std::string_view guestMarkerFile = "/etc/ambrel/guest";
    static constexpr std::string_view guestMountPoint = "/Volumes/My Shared Files";
    static const std::string& guestSharedDir();
    // The host's three channels (control, video, input) over vsock, or over TCP to `host`.
    static std::vector<SocketEndpoint> vsockEndpoints();
    static std::vector<SocketEndpoint> tcpEndpoints(const std::string& host);
    static constexpr uint32_t hostCID = 2;

    Mode mode;
    std::string appsDir;
    std::string sharedDir;
    std::vector<std::string> openRoots;
    std::vector<std::string> openExclusions;
    std::string prefsDir;
    std::string supportDir;
    bool isSimulation = false;
    bool exitOnDisconnect = false;
    bool clipboardSync = false;
    InputInjector::Mode injectionMode = InputInjector::Mode::pid;

    AgentConfig(Mode mode, std::string appsDir, std::string sharedDir, std::string prefsDir, std::string supportDir,
                bool isSimulation, bool exitOnDisconnect, bool clipboardSync, InputInjector::Mode injectionMode);

    // Reads the arguments (without the program path). `home` is the user's home folder; inside our own guest
    // only the virtual-Mac configuration is accepted. Throws ParseError.
    static AgentConfig parse(const std::vector<std::string>& arguments, const std::string& home,
                             bool inVirtualMachine);
    // True when this machine is one of our guests: the marker file exists.
    static bool runningInVirtualMachine(std::string_view markerFile = guestMarkerFile);
    // A Simulation configuration under `root`, without parsing or the safety check.
    static AgentConfig simulation(Mode mode, const std::string& root, bool exitOnDisconnect);
    static bool isPrivateIPv4(std::string_view text);

    // Refuses Simulation folders that are the user's real folders or lie in world-writable places.
    // Throws ParseError; does nothing outside Simulation.
    void checkSimulationSafety(const std::string& home) const;

    // The endpoints of one dialling attempt: three TCP endpoints to the host that the transport choice file
    // names when that host is the default gateway, else `defaults`. Only vsock configurations look.
    std::vector<SocketEndpoint> currentEndpoints(const std::vector<SocketEndpoint>& defaults,
                                                 const GatewayLookup& gateway = defaultGateway) const;
    // The default route's gateway as dotted text, from the kernel's routing table.
    static std::optional<std::string> defaultGateway();
    // The gateway of the first up default route of a /proc/net/route table.
    static std::optional<std::string> gateway(std::string_view routeTable);

    // The fields that identify a configuration; the open lists and the injection mode take no part.
    bool operator==(const AgentConfig& other) const;
};

} // namespace amb
