#pragma once

#include "AmbStream/Agent/Channel.h"

#include <array>
#include <cstdint>
#include <optional>

namespace amb::VsockPorts {

// The ports on which the agent dials the host, one connection per channel: over vsock, and over TCP alike.
inline constexpr std::uint32_t control = 5000;
inline constexpr std::uint32_t video = 5001;
inline constexpr std::uint32_t input = 5002;
inline constexpr std::array<std::uint32_t, 3> all = {control, video, input};

// The channel a port carries, or nothing for any other port.
constexpr std::optional<Channel> channel(std::uint32_t port)
{
    switch (port) {
    case control:
        return Channel::control;
    case video:
        return Channel::video;
    case input:
        return Channel::input;
    default:
        return std::nullopt;
    }
}

} // namespace amb::VsockPorts
