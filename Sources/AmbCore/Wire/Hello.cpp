/*
 * Codes the connection's opening Hello to and from JSON. Role travels as the string "host" or
 * "agent" through rawValue and roleFromRaw, and every Hello field is required except agentProto.
 */
#include "AmbCore/Wire/Hello.h"

namespace amb {

// Only two roles exist, so anything other than host maps to "agent".
std::string_view Hello::rawValue(Role role) { return role == Role::host ? "host" : "agent"; }

// The match is exact and case-sensitive: "Host" or " agent" gives nullopt.
std::optional<Hello::Role> Hello::roleFromRaw(std::string_view raw)
{
    if (raw == "host")
        return Role::host;
    if (raw == "agent")
        return Role::agent;
    return std::nullopt;
}

nlohmann::json writeJson(Hello::Role role) { return nlohmann::json(Hello::rawValue(role)); }

// readRawString turns a string roleFromRaw does not know into a read error, so no unknown role
// reaches a Hello.
void readJson(const JsonIn& in, Hello::Role& role)
{
    role = readRawString<Hello::Role>(in, "Role", Hello::roleFromRaw);
}

nlohmann::json writeJson(const Hello& hello)
{
    return JsonObjectOut()
        .set("protocolVersion", hello.protocolVersion)
        .set("role", hello.role)
        .set("softwareVersion", hello.softwareVersion)
        .set("osVersion", hello.osVersion)
        .set("arch", hello.arch)
        .set("capabilities", hello.capabilities)
        .set("agentProto", hello.agentProto)
        .take();
}

void readJson(const JsonIn& in, Hello& hello)
{
    hello.protocolVersion = in.required<std::int64_t>("protocolVersion");
    hello.role = in.required<Hello::Role>("role");
    hello.softwareVersion = in.required<std::string>("softwareVersion");
    hello.osVersion = in.required<std::string>("osVersion");
    hello.arch = in.required<std::string>("arch");
    hello.capabilities = in.required<std::vector<std::string>>("capabilities");
    // agentProto is the only optional field, so a Hello without it still decodes, with the value
    // left empty.
    hello.agentProto = in.optional<std::int64_t>("agentProto");
}

} // namespace amb
