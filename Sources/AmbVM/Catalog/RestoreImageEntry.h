#pragma once

#include "AmbVM/Catalog/Url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// A version text split at ".", empty pieces dropped, each piece a signed 64-bit decimal or else 0.
std::vector<std::int64_t> versionComponents(std::string_view version);

// One macOS restore image: version, build, where to download it and the checksums known for it.
struct RestoreImageEntry {
    std::string productVersion;
    std::string buildVersion;
    Url firmwareURL;
    std::optional<std::string> sha1;
    std::optional<std::string> sha256;

    // productVersion split at ".", empty pieces dropped, each piece a signed 64-bit decimal or else 0.
    std::vector<std::int64_t> versionComponents() const;
    std::int64_t majorVersion() const;

    bool operator==(const RestoreImageEntry&) const = default;
};

} // namespace amb
