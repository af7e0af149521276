/*
 * Parses and prints the text form of a socket endpoint and maps it to an address family.
 * fromString splits the text at colons, chooses the case by the first piece and checks the numbers
 * with parseUnsigned. description writes the form that fromString reads.
 */
#include "AmbStream/Transport/SocketEndpoint.h"

#include <limits>
#include <sys/socket.h>
#include <vector>

namespace amb {
namespace {

// Splits at ':' with at most two splits; empty pieces are dropped and do not count as splits.
std::vector<std::string_view> splitPieces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ':')
            continue;
        const bool appended = i > start;
        if (appended)
            pieces.push_back(text.substr(start, i - start));
        start = i + 1;
        // Example: "unix:/a:b" splits after "unix" and "/a", stops there, and keeps "b" whole as a
        // third piece. "tcp::80" gives only "tcp" and "80", because the empty piece is dropped.
        if (appended && pieces.size() == 2)
            break;
    }
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return pieces;
}

// Decimal digits with an optional leading '+'; anything else, or a value above `max`, is refused.
template <typename T>
std::optional<T> parseUnsigned(std::string_view text)
{
    // Leading zeros are accepted, but "+" alone is refused.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
        // The check runs after every digit, so "65536" fails for uint16_t. With the 16- and 32-bit
        // types used here, the 64-bit value cannot overflow before the check.
        if (value > std::numeric_limits<T>::max())
            return std::nullopt;
    }
    return T(value);
}

} // namespace

std::optional<SocketEndpoint> SocketEndpoint::fromString(std::string_view text)
{
    const auto pieces = splitPieces(text);
    if (pieces.empty())
        return std::nullopt;
    if (pieces[0] == "unix" && pieces.size() >= 2)
        return SocketEndpoint(Unix{std::string(text.substr(5))});
    // Exactly three pieces are needed. The host is taken as written and is checked only when an
    // address is built from it.
    if (pieces[0] == "tcp" && pieces.size() == 3) {
        auto port = parseUnsigned<uint16_t>(pieces[2]);
        if (!port)
            return std::nullopt;
        return SocketEndpoint(Tcp{std::string(pieces[1]), *port});
    }
    // The cid and the port are each limited to 32 bits. "vsock:2:3" gives cid 2 and port 3.
    if (pieces[0] == "vsock" && pieces.size() == 3) {
        auto cid = parseUnsigned<uint32_t>(pieces[1]);
        auto port = parseUnsigned<uint32_t>(pieces[2]);
        if (!cid || !port)
            return std::nullopt;
        return SocketEndpoint(Vsock{*cid, *port});
    }
    return std::nullopt;
}

std::string SocketEndpoint::description() const
{
    if (auto* u = std::get_if<Unix>(&value))
        return "unix:" + u->path;
    if (auto* t = std::get_if<Tcp>(&value))
        return "tcp:" + t->host + ":" + std::to_string(t->port);
    const auto& v = std::get<Vsock>(value);
    return "vsock:" + std::to_string(v.cid) + ":" + std::to_string(v.port);
}

int SocketEndpoint::family() const
{
    if (isUnix())
        return AF_UNIX;
    if (isTcp())
        return AF_INET;
    return AF_VSOCK;
}

} // namespace amb
