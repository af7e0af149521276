/*
 * Counts one scan's apps by architecture. Only Intel-only apps are looked up in groups, and one
 * with no group counts as needing Ambrel. Legacy 32-bit and unknown apps count in the total only.
 */
#include "Ambrel/UI/Presentation/ScanSummary.h"

namespace amb {

ScanSummary ScanSummary::make(const std::vector<AppBundleInfo>& apps, double seconds,
                              const std::map<std::string, CompatGroup>& groups)
{
    ScanSummary summary;
    summary.total = int(apps.size());
    summary.seconds = seconds;
    for (const AppBundleInfo& app : apps) {
        if (app.archClass == ArchClass::universal || app.archClass == ArchClass::appleSilicon)
            ++summary.native;
        if (app.archClass != ArchClass::intelOnly)
            continue;
        ++summary.intelOnly;
        const auto group = groups.find(app.path);
        if (group == groups.end() || group->second == CompatGroup::needsAmbrel)
            ++summary.needsAmbrel;
    }
    return summary;
}

} // namespace amb
