/*
 * Builds the two bundle errors with their translated user-facing text; fileExists names the item
 * it found.
 */
#include "AmbVM/VMBundleError.h"

#include "AmbCore/Support/Localization.h"

namespace amb {

VMBundleError VMBundleError::fileExists(const std::string& item)
{
    return {Kind::fileExists, L("The virtual Mac’s folder already holds “{}”.", item)};
}

VMBundleError VMBundleError::writeFailed()
{
    return {Kind::writeFailed, L("The virtual Mac’s disk image couldn’t be created.")};
}

} // namespace amb
