#pragma once

#include "AmbCore/Compat/CompatVerdict.h"
#include "AmbCore/Scanner/AppBundleInfo.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace amb {

// The counts of one scan that the Find Apps screen shows. Plain value.
struct ScanSummary {
    std::size_t total = 0;
    std::size_t intelOnly = 0;
    // Intel-only apps grouped as needing Ambrel, or not grouped at all.
    std::size_t needsAmbrel = 0;
    // Universal or Apple-silicon apps.
    std::size_t native = 0;
    double seconds = 0;

    // `groups` is keyed by bundle path.
    ScanSummary(const std::vector<AppBundleInfo>& apps, double seconds, const std::map<std::string, CompatGroup>& groups);

    bool operator==(const ScanSummary&) const = default;
};

} // namespace amb
