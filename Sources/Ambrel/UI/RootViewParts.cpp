// The screens, sheets and badge the main window is made of. A screen that joins the window adds its line here.
#include "Ambrel/App/AppModel.h"
#include "Ambrel/UI/Beta/BetaBadge.h"
#include "Ambrel/UI/Beta/BetaChecklistView.h"
#include "Ambrel/UI/Beta/BetaOnboardingSheet.h"
#include "Ambrel/UI/Beta/ReportProblemSheet.h"
#include "Ambrel/UI/DockOfferSheet.h"
#include "Ambrel/UI/FindAppsView.h"
#include "Ambrel/UI/MyAppsView.h"
#include "Ambrel/UI/RootView.h"
#include "Ambrel/UI/Settings/SettingsView.h"
#include "Ambrel/UI/Setup/GuestSetupView.h"
#include "Ambrel/UI/WelcomeView.h"

namespace amb {

// Each factory receives the shared context and the parent to build into; RootView calls it every
// time that screen or sheet is shown.
RootView::Parts RootView::standardParts()
{
    Parts parts;
    parts.screens[Screen::myApps] = [](const ScreenContext& c, QWidget* parent) {
        return new MyAppsView(c.model, c.session, c.nav, parent);
    };
    parts.screens[Screen::findApps] = [](const ScreenContext& c, QWidget* parent) {
        return new FindAppsView(c.model, parent);
    };
    // The welcome factory is kept apart from the screen map because RootView shows it outside the
    // two columns.
    parts.welcome = [](const ScreenContext& c, QWidget* parent) { return new WelcomeView(c.model, c.nav, parent); };
    parts.screens[Screen::guest] = [](const ScreenContext& c, QWidget* parent) {
        return new GuestSetupView(c.model, c.session, c.nav, parent);
    };
    parts.screens[Screen::settings] = [](const ScreenContext& c, QWidget* parent) {
        // The settings screen receives the preview-sheet value as it stands when the screen is
        // built, not later changes.
        return new SettingsView(c.model, c.session, c.nav.previewSheet.get(), parent);
    };
    parts.screens[Screen::beta] = [](const ScreenContext& c, QWidget* parent) {
        // This factory dereferences c.model.beta(), so a beta model must exist whenever the beta
        // screen is shown.
        return new BetaChecklistView(c.model, *c.model.beta(), parent);
    };
    // Sheet factories receive the model or beta model directly instead of a screen context.
    parts.sheets.dockOffer = [](AppModel& model, QWidget* parent) { return new DockOfferSheet(model, parent); };
    parts.sheets.report = [](BetaModel& beta, ReportPreset preset, QWidget* parent) {
        // The report preset is moved into the sheet.
        return new ReportProblemSheet(beta, std::move(preset), parent);
    };
    parts.sheets.betaOnboarding = [](BetaModel& beta, QWidget* parent) { return new BetaOnboardingSheet(beta, parent); };
    // The sidebar builds its badge through this factory.
    parts.badge = [](QWidget* parent) { return new BetaBadge(parent); };
    return parts;
}

} // namespace amb
