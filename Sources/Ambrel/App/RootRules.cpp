/*
 * Decides the main window's beta notice, its single sheet and its error announcements apart from
 * any widget. Only ErrorAnnouncer keeps state, the last error seen, so each published value must
 * reach `next` in order.
 */
#include "Ambrel/App/RootRules.h"

namespace amb::RootRules {

bool showBetaOnboarding(const BetaNoticeFacts& facts)
{
    // A preview asking for this sheet forces it.
    if (facts.previewSheet == "betaOnboarding")
        return true;
    if (facts.isPreview || !facts.needsOnboarding || !facts.acceptedTerms)
        return false;
    // Otherwise the notice waits until the dock offer is gone.
    return facts.dockOfferEmpty;
}

std::optional<Sheet> sheetUp(bool dockOffer, bool reportPreset, bool betaOnboarding)
{
    if (dockOffer)
        return Sheet::dockOffer;
    if (reportPreset)
        return Sheet::report;
    if (betaOnboarding)
        return Sheet::betaOnboarding;
    return std::nullopt;
}

std::optional<std::string> ErrorAnnouncer::next(const std::optional<std::string>& error)
{
    const bool changed = error != last_;
    last_ = error;
    // A repeat of the same error, or a change to none, announces nothing.
    if (changed && error)
        return error;
    return std::nullopt;
}

} // namespace amb::RootRules
