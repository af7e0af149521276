// The screens, sheets and badge the main window is made of. A screen that joins the window adds its line here.
#include "Ambrel/UI/FindAppsView.h"
#include "Ambrel/UI/RootView.h"
#include "Ambrel/UI/WelcomeView.h"

namespace amb {

RootView::Parts RootView::standardParts()
{
    Parts parts;
    parts.screens[Screen::findApps] = [](const ScreenContext& c, QWidget* parent) {
        return new FindAppsView(c.model, parent);
    };
    parts.welcome = [](const ScreenContext& c, QWidget* parent) { return new WelcomeView(c.model, c.nav, parent); };
    return parts;
}

} // namespace amb
