/*
 * Builds the beta program's optional parts of the Diagnostics card. A null return tells the card
 * to leave that part out.
 */
#include "Ambrel/UI/Settings/DiagnosticsSlots.h"

#include "Ambrel/App/AppModel.h"
#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/UI/Beta/BetaBadge.h"
#include "Ambrel/UI/Beta/DiagnosticsConsentSection.h"

namespace amb {

QWidget* makeBetaBadge(AppModel& model, QWidget* parent)
{
    // No badge without a beta model, or for a user who is not a beta tester.
    if (!model.beta() || !model.beta()->isBeta())
        return nullptr;
    return new BetaBadge(parent);
}

QWidget* makeDiagnosticsConsent(AppModel& model, QWidget* parent)
{
    // Never null, so the card always shows the consent section.
    return new DiagnosticsConsentSection(model, parent);
}

} // namespace amb
