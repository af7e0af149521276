// Which endpoints a dialling attempt uses: the command line's, or TCP to the gateway the host named.
#include "AmbAgent/AgentConfig.h"

#include "AmbCore/Model/GuestShare.h"
#include "AmbCore/Scanner/Utf8.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sstream>

namespace amb {
namespace {

std::optional<std::string> readText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || !Utf8::isValid(text))
        return std::nullopt;
    return text;
}

} // namespace

std::vector<SocketEndpoint> AgentConfig::currentEndpoints(const std::vector<SocketEndpoint>& defaults,
                                                          const GatewayLookup& gatewayLookup) const
{
    if (isSimulation || defaults.empty() || !defaults.front().isVsock())
        return defaults;
    const auto text = readText(sharedDir + "/" + std::string(GuestShare::transportChoiceRelativePath));
    if (!text)
        return defaults;
    const auto host = GuestShare::tcpHost(*text);
    if (!host)
        return defaults;
    const auto gatewayText = gatewayLookup ? gatewayLookup() : std::nullopt;
    if (!gatewayText || *gatewayText != *host)
        return defaults;
    return tcpEndpoints(*host);
}

std::optional<std::string> AgentConfig::defaultGateway()
{
    std::ifstream file("/proc/net/route");
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return gateway(text.str());
}

std::optional<std::string> AgentConfig::gateway(std::string_view routeTable)
{
    constexpr unsigned long up = 0x1;
    constexpr unsigned long viaGateway = 0x2;
    std::istringstream lines {std::string(routeTable)};
    std::string line;
    std::getline(lines, line); // the column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gatewayHex, flagsHex, refCount, use, metric, mask;
        if (!(fields >> interface >> destination >> gatewayHex >> flagsHex >> refCount >> use >> metric >> mask))
            continue;
        if (destination != "00000000" || mask != "00000000" || gatewayHex.size() != 8)
            continue;
        char* end = nullptr;
        const unsigned long flags = std::strtoul(flagsHex.c_str(), &end, 16);
        if (*end != '\0' || (flags & up) == 0 || (flags & viaGateway) == 0)
            continue;
        const unsigned long raw = std::strtoul(gatewayHex.c_str(), &end, 16);
        if (*end != '\0')
            continue;
        // The kernel prints the address as the number it stores, in network byte order.
        in_addr address {};
        address.s_addr = static_cast<in_addr_t>(raw);
        char buffer[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &address, buffer, sizeof buffer))
            return std::string(buffer);
    }
    return std::nullopt;
}

} // namespace amb
