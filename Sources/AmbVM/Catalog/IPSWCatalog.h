#pragma once

#include "AmbVM/Catalog/CatalogError.h"
#include "AmbVM/Catalog/RestoreImageEntry.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Apple's restore-image catalog: which images exist for a model and which one the virtual Mac uses.
namespace amb::IPSWCatalog {

inline constexpr std::string_view catalogURLText =
    "https://mesu.apple.com/assets/macos/com_apple_macOSIPSW/com_apple_macOSIPSW.xml";
inline constexpr std::string_view virtualMacModel = "VirtualMac2,1";
inline constexpr std::int64_t pinnedMajor = 27;

Url catalogURL();

// Every image listed for `model`, newest first. Throws CatalogError::malformed when the bytes are not a
// catalog at all (more than 16 MiB counts as not a property list).
std::vector<RestoreImageEntry> entries(std::span<const std::uint8_t> catalogData, std::string_view model);

// The newest image of `major` for `model`, its address checked.
RestoreImageEntry select(std::span<const std::uint8_t> catalogData, std::int64_t major, std::string_view model);

// Throws CatalogError::untrustedURL unless the address is https on Apple's servers.
void validate(const Url& url);

} // namespace amb::IPSWCatalog
