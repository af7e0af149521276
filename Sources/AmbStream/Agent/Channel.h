#pragma once

#include "AmbCore/Wire/Hello.h"

#include <array>
#include <optional>
#include <set>
#include <string_view>

namespace amb {

// The three connections of an agent link; the raw value is the capability by which a hello names its channel.
enum class Channel { control, video, input };

namespace Channels {

inline constexpr std::array<Channel, 3> allCases = {Channel::control, Channel::video, Channel::input};

std::string_view rawValue(Channel channel);
std::optional<Channel> fromRaw(std::string_view raw);
// The channels a hello names among its capabilities, in any position; other capabilities are ignored.
std::set<Channel> of(const Hello& hello);

} // namespace Channels
} // namespace amb
