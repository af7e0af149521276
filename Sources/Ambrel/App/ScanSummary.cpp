/*
 * Counts one scan's apps by architecture class. Apps of any other class count only toward the
 * total.
 */
#include "Ambrel/App/ScanSummary.h"

namespace amb {

ScanSummary::ScanSummary(const std::vector<AppBundleInfo>& apps, double seconds,
                         const std::map<std::string, CompatGroup>& groups)
    : total(apps.size()), seconds(seconds)
{
    for (const auto& app : apps) {
        if (app.archClass == ArchClass::intelOnly) {
            ++intelOnly;
            const auto group = groups.find(app.path);
            // An Intel-only app missing from `groups` counts as needing Ambrel.
            if (group == groups.end() || group->second == CompatGroup::needsAmbrel)
                ++needsAmbrel;
        } else if (app.archClass == ArchClass::universal || app.archClass == ArchClass::appleSilicon) {
            ++native;
        }
    }
}

} // namespace amb
