#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace amb {

// Names one stream socket of the link: a unix-domain path, an IPv4 host and port, or a vsock context id
// and port. Its text form ("unix:/p", "tcp:h:1", "vsock:2:3") is what command lines and logs carry.
struct SocketEndpoint {
    struct Unix {
        std::string path;
        bool operator==(const Unix&) const = default;
    };
    struct Tcp {
        std::string host; // dotted IPv4 address or "localhost"; never resolved
        uint16_t port = 0;
        bool operator==(const Tcp&) const = default;
    };
    struct Vsock {
        uint32_t cid = 0;
        uint32_t port = 0;
        bool operator==(const Vsock&) const = default;
    };

    std::variant<Unix, Tcp, Vsock> value;

    SocketEndpoint(Unix v) : value(std::move(v)) {}
    SocketEndpoint(Tcp v) : value(std::move(v)) {}
    SocketEndpoint(Vsock v) : value(v) {}

    // The endpoint a text names, or nothing when it names none.
    static std::optional<SocketEndpoint> fromString(std::string_view text);
    std::string description() const;

    bool isUnix() const { return std::holds_alternative<Unix>(value); }
    bool isTcp() const { return std::holds_alternative<Tcp>(value); }
    bool isVsock() const { return std::holds_alternative<Vsock>(value); }
    // The socket address family: 1 (unix), 2 (IPv4) or 40 (vsock).
    int family() const;

    bool operator==(const SocketEndpoint&) const = default;
};

} // namespace amb
