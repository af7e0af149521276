#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// The first control message on every connection: who the sender is and what it offers.
struct Hello {
    enum class Role { host, agent };
    static std::string_view rawValue(Role role);
    // Exactly "host" or "agent".
    static std::optional<Role> roleFromRaw(std::string_view raw);

    std::int64_t protocolVersion = 1;
    Role role = Role::host;
    std::string softwareVersion;
    std::string osVersion;
    std::string arch;
    std::vector<std::string> capabilities;
    std::optional<std::int64_t> agentProto;

    bool operator==(const Hello&) const = default;
};

// The agent's protocol generation, independent of Hello::protocolVersion.
namespace AgentProtocol {
inline constexpr std::int64_t current = 2;
}

// Capability names that code compares against.
namespace Capability {
inline constexpr std::string_view streamUpdate = "stream-update";
}

nlohmann::json writeJson(Hello::Role role);
void readJson(const JsonIn& in, Hello::Role& role);
nlohmann::json writeJson(const Hello& hello);
void readJson(const JsonIn& in, Hello& hello);

} // namespace amb
