/*
 * Derives the display values of an inspected image: its major version, its size in decimal
 * gigabytes, and a one-line localized summary that combines both version strings with that size.
 */
#include "AmbVM/LocalImages/LocalRestoreImageInfo.h"

#include "AmbCore/Support/Localization.h"
#include "AmbVM/Catalog/RestoreImageEntry.h"

namespace amb {

std::int64_t LocalRestoreImageInfo::majorVersion() const
{
    const auto parts = versionComponents(productVersion);
    // A version with no components gives 0, which never equals a real expected major.
    return parts.empty() ? 0 : parts.front();
}

double LocalRestoreImageInfo::sizeGB() const
{
    // Decimal division: 15,200,000,000 bytes gives 15.2.
    return static_cast<double>(sizeBytes) / 1e9;
}

std::string LocalRestoreImageInfo::summary() const
{
    return L("macOS {} ({}) · {} GB", productVersion, buildVersion, fmt::format("{:.1f}", sizeGB()));
}

} // namespace amb
