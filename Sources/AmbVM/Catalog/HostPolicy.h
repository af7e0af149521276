#pragma once

#include "AmbVM/Catalog/Url.h"

#include <string>
#include <vector>

namespace amb {

// Which https hosts a restore-image address may name: the listed hosts themselves and any subdomain of the
// listed parent domains. The scheme must be written "https" exactly; the host part of the text may hold no
// backslash or percent-escape, so no two parsers can disagree about where the address leads.
struct HostPolicy {
    std::vector<std::string> exactHosts;
    std::vector<std::string> parentDomains;

    // Apple's main domain and any subdomain of it, and any subdomain of its content-delivery domain.
    static HostPolicy apple();

    bool allows(const Url& url) const;
};

} // namespace amb
