#pragma once

#include "AmbCore/Compat/CompatDatabase.h"
#include "AmbCore/Compat/CompatVerdict.h"
#include "AmbCore/Scanner/AppBundleInfo.h"

namespace amb {

// The verdict and group rules; pure functions, any thread (texts are localized in the current language).
namespace CompatAssessor {

CompatVerdict verdict(const AppBundleInfo& app, const CompatDatabase& db);
// Reads only the app's architecture class and the verdict's status.
CompatGroup group(const AppBundleInfo& app, const CompatVerdict& verdict);
bool preselect(CompatGroup group);

} // namespace CompatAssessor
} // namespace amb
