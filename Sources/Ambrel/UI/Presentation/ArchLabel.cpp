/*
 * Maps each architecture class to its localized name; unknown, and any value outside the enum,
 * falls out of the switch to "Unknown".
 */
#include "Ambrel/UI/Presentation/ArchLabel.h"

#include "AmbCore/Support/Localization.h"

namespace amb::ArchLabel {

std::string text(ArchClass archClass)
{
    switch (archClass) {
    case ArchClass::intelOnly: return L("Intel only");
    case ArchClass::universal: return L("Universal");
    case ArchClass::appleSilicon: return L("Apple silicon");
    case ArchClass::legacy32bit: return L("32-bit");
    case ArchClass::unknown: break;
    }
    return L("Unknown");
}

} // namespace amb::ArchLabel
