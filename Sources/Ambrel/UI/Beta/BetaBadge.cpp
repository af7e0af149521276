/*
 * Builds an accent chip with the localized "BETA" text and gives it a separate spoken name.
 */
#include "Ambrel/UI/Beta/BetaBadge.h"

#include "AmbCore/Support/Localization.h"

namespace amb {

BetaBadge::BetaBadge(QWidget* parent) : StatusChip(QString::fromStdString(L("BETA")), Kind::accent, std::nullopt, false, parent)
{
    setAccessibleName(QString::fromStdString(L("Beta version")));
}

} // namespace amb
