// Which endpoints a dialling attempt uses: the command line's, or TCP to the gateway the host named.
#include "AmbAgent/AgentConfig.h"

#include "AmbCore/Model/GuestShare.h"
#include "AmbCore/Scanner/Utf8.h"
#include "AmbCore/Support/UniqueFd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace amb {
namespace {

// The host writes a few words; anything longer is not a transport choice.
constexpr std::size_t choiceLimit = 4096;

// A regular file only, its last component not a link, without waiting on a pipe or device, read up to the limit;
// nothing when it is anything else, longer, or not UTF-8.
std::optional<std::string> readText(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    std::string text;
    char chunk[1024];
    for (;;) {
        const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        text.append(chunk, std::size_t(count));
        if (text.size() > choiceLimit)
            return std::nullopt;
    }
    if (!Utf8::isValid(text))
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
    std::optional<std::string> best;
    unsigned long bestMetric = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gatewayHex, flagsHex, refCount, use, metricText, mask;
        if (!(fields >> interface >> destination >> gatewayHex >> flagsHex >> refCount >> use >> metricText >> mask))
            continue;
        if (destination != "00000000" || mask != "00000000" || gatewayHex.size() != 8)
            continue;
        char* end = nullptr;
        const unsigned long flags = std::strtoul(flagsHex.c_str(), &end, 16);
        if (*end != '\0' || (flags & up) == 0 || (flags & viaGateway) == 0)
            continue;
        const unsigned long metric = std::strtoul(metricText.c_str(), &end, 10);
        if (*end != '\0' || (best && metric >= bestMetric))
            continue;
        const unsigned long raw = std::strtoul(gatewayHex.c_str(), &end, 16);
        if (*end != '\0')
            continue;
        // The kernel prints the address as the number it stores, in network byte order.
        in_addr address {};
        address.s_addr = static_cast<in_addr_t>(raw);
        char buffer[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &address, buffer, sizeof buffer)) {
            best = std::string(buffer);
            bestMetric = metric;
        }
    }
    return best;
}

} // namespace amb
