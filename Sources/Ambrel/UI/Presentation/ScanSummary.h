#pragma once

#include "AmbCore/Compat/CompatVerdict.h"
#include "AmbCore/Scanner/AppBundleInfo.h"

#include <map>
#include <string>
#include <vector>

namespace amb {

// The counts of one scan.
struct ScanSummary {
    int total = 0;
    int intelOnly = 0;
    // Intel-only apps grouped as needing Ambrel, or not grouped at all.
    int needsAmbrel = 0;
    // Universal or Apple silicon.
    int native = 0;
    double seconds = 0;

    bool operator==(const ScanSummary&) const = default;

    // `groups` by app path.
    static ScanSummary make(const std::vector<AppBundleInfo>& apps, double seconds,
                            const std::map<std::string, CompatGroup>& groups);
};

} // namespace amb
