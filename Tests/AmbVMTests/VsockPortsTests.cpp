/*
 * Checks that VsockPorts::channel maps ports 5000, 5001 and 5002 to the control, video and input
 * channels, and rejects neighbouring ports and 0.
 */
#include "AmbStream/Agent/VsockPorts.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

TEST(VsockPorts, PortToChannel)
{
    const std::pair<std::uint32_t, std::optional<Channel>> cases[] = {
        {5000, Channel::control}, {5001, Channel::video}, {5002, Channel::input},
        {4999, std::nullopt},     {5003, std::nullopt},   {0, std::nullopt},
    };
    for (const auto& [port, channel] : cases)
        EXPECT_EQ(VsockPorts::channel(port), channel) << port;
}

} // namespace
} // namespace amb
