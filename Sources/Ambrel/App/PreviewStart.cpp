/*
 * Turns a review name into a start description, then applies it to the navigation and the model.
 * `make` picks the default screen from `anyKept` before the name can override it;
 * `apply(Navigation)` sets four published values, each notifying; `apply(AppModel)` changes state
 * in memory only.
 */
#include "Ambrel/App/PreviewStart.h"

#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/PreviewDockOffer.h"

#include <chrono>

namespace amb {

PreviewStart PreviewStart::make(const std::optional<std::string>& name, bool preview, bool anyKept)
{
    PreviewStart start;
    start.screen = anyKept ? Screen::myApps : Screen::findApps;
    // True for any review run except "welcome", including one without a name; never for an
    // ordinary run.
    start.acceptTerms = preview && name != "welcome";
    if (!name)
        return start;
    const std::string& value = *name;
    // An unknown name such as "foo" falls through every branch, keeping the default screen, though
    // a review run still accepts the terms.
    if (value == "guestSteps") {
        start.screen = Screen::guest;
        start.previewSetupSteps = true;
    } else if (value == "betaOnboarding") {
        start.screen = Screen::myApps;
        start.previewSheet = value;
    } else if (value == "uninstall" || value == "licenses") {
        start.screen = Screen::settings;
        start.previewSheet = value;
    } else if (value == "dockOffer" || value == "report") {
        start.screen = Screen::myApps;
        start.sample = value == "dockOffer" ? Sample::dockOffer : Sample::report;
    } else if (const auto screen = ScreenInfo::fromRawValue(value)) {
        start.screen = *screen;
    } else if (value == "welcome") {
        start.previewWelcome = true;
    } else if (value == "menu") {
        start.openMenu = true;
    }
    return start;
}

void PreviewStart::apply(Navigation& nav) const
{
    nav.screen.set(screen);
    nav.previewWelcome.set(previewWelcome);
    nav.previewSetupSteps.set(previewSetupSteps);
    nav.previewSheet.set(previewSheet);
}

void PreviewStart::apply(AppModel& model) const
{
    // One notification to the state's observers for the change.
    if (acceptTerms)
        model.state.modify([](PersistedState& state) { state.acceptedPersonalUseTerms = true; });
    if (sample == Sample::dockOffer)
        model.dockOffer.set(previewDockOffer(model.state->migrated, std::chrono::system_clock::now()));
    else if (sample == Sample::report)
        model.reportPreset.set(ReportPreset {});
}

} // namespace amb
