/*
 * Decides whether an address may be downloaded from. allows checks the written text and the parsed
 * Url separately, refusing any scheme, authority character or host name that could be read two
 * ways. It then matches the lowercased host against the exact hosts and the parent domains.
 */
#include "AmbVM/Catalog/HostPolicy.h"

#include "AmbCore/Support/Ascii.h"
#include <algorithm>

namespace amb {
namespace {


// Runs after lowercasing, so uppercase letters in the host pass, while underscores, brackets or
// non-ASCII bytes are refused.
bool plainHostName(std::string_view host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

// The text between "//" and the path, query or fragment, as written.
std::string_view writtenAuthority(std::string_view text)
{
    const auto start = text.find("//");
    if (start == std::string_view::npos)
        return {};
    const std::string_view rest = text.substr(start + 2);
    return rest.substr(0, rest.find_first_of("/?#"));
}

} // namespace

HostPolicy HostPolicy::apple()
{
    return HostPolicy{{"apple.com"}, {"apple.com", "cdn-apple.com"}};
}

bool HostPolicy::allows(const Url& url) const
{
    const std::string& text = url.absoluteString();
    // The written prefix and the parsed scheme must both be https, so a text beginning "HTTPS:"
    // fails here whatever the parser reports.
    if (text.rfind("https:", 0) != 0 || url.scheme() != "https")
        return false;
    const std::string_view authority = writtenAuthority(text);
    // A backslash or percent sign anywhere in the authority is refused, so no decoding step can
    // turn it into another host.
    if (authority.find_first_of("\\%") != std::string_view::npos)
        return false;
    const auto host = url.host();
    if (!host)
        return false;
    const std::string name = asciiLowercased(*host);
    if (!plainHostName(name))
        return false;
    if (std::find(exactHosts.begin(), exactHosts.end(), name) != exactHosts.end())
        return true;
    return std::any_of(parentDomains.begin(), parentDomains.end(), [&](const std::string& domain) {
        // Needs a dot just before the domain and at least one character before that dot. With
        // "apple.com", "x.apple.com" passes; "apple.com" fails (9 is not more than 10), and so
        // does "notapple.com" (no dot).
        return name.size() > domain.size() + 1 && name.ends_with(domain) && name[name.size() - domain.size() - 1] == '.';
    });
}

} // namespace amb
