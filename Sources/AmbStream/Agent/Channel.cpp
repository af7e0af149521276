/*
 * Maps each link channel to the capability string by which a hello names it, and back again, and
 * collects the channels that a hello's capabilities name.
 */
#include "AmbStream/Agent/Channel.h"

namespace amb::Channels {

std::string_view rawValue(Channel channel)
{
    switch (channel) {
    case Channel::control:
        return "channel:control";
    case Channel::video:
        return "channel:video";
    case Channel::input:
        return "channel:input";
    }
    return {};
}

std::optional<Channel> fromRaw(std::string_view raw)
{
    // Linear search over the three cases with exact comparison, so an unknown or differently cased
    // string, such as "channel:Video", gives nothing.
    for (Channel channel : allCases)
        if (rawValue(channel) == raw)
            return channel;
    return std::nullopt;
}

std::set<Channel> of(const Hello& hello)
{
    // A set drops duplicates, so a capability listed twice yields the channel once.
    std::set<Channel> channels;
    for (const auto& capability : hello.capabilities)
        if (auto channel = fromRaw(capability))
            channels.insert(*channel);
    return channels;
}

} // namespace amb::Channels
