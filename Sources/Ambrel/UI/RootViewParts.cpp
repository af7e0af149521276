// The screens, sheets and badge the main window is made of. A screen that joins the window adds its line here.
#include "Ambrel/UI/DockOfferSheet.h"
#include "Ambrel/UI/FindAppsView.h"
#include "Ambrel/UI/MyAppsView.h"
#include "Ambrel/UI/RootView.h"
#include "Ambrel/UI/WelcomeView.h"

namespace amb {

RootView::Parts RootView::standardParts()
{
    Parts parts;
    parts.screens[Screen::myApps] = [](const ScreenContext& c, QWidget* parent) {
        return new MyAppsView(c.model, c.session, c.nav, parent);
    };
    parts.screens[Screen::findApps] = [](const ScreenContext& c, QWidget* parent) {
        return new FindAppsView(c.model, parent);
    };
    parts.welcome = [](const ScreenContext& c, QWidget* parent) { return new WelcomeView(c.model, c.nav, parent); };
    parts.sheets.dockOffer = [](AppModel& model, QWidget* parent) { return new DockOfferSheet(model, parent); };
    return parts;
}

} // namespace amb
