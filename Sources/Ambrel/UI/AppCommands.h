#pragma once

#include "Ambrel/App/Navigation.h"
#include "Ambrel/Menus/HostMenu.h"

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace amb {

class AppModel;
class Navigation;

// The application's own commands, reachable whatever guest app is in front: About, Settings, a scan, a
// problem report and, for beta testers, the beta checklist. Main thread only.
class AppCommands {
public:
    // `showMainWindow(activate)` brings the main window forward, making it when needed.
    AppCommands(std::weak_ptr<AppModel> model, Navigation* nav, std::function<void(bool activate)> showMainWindow);

    // About, Settings… (Ctrl+,) and Scan for Intel-only apps (Ctrl+R), in that order.
    std::vector<HostMenuItem> appMenuItems();
    // Report a Problem…, then Beta Checklist on the beta channel only (the channel is fixed per build).
    std::vector<HostMenuItem> helpMenuItems();
    // Where the desktop has no global menu the bar sits in no window: the main window takes Ctrl+, and Ctrl+R
    // itself (never both, or Qt fires neither).
    void addWindowShortcuts(QWidget& window);

    void showAbout();
    void showSettings();
    void scanApps();
    void reportProblem();
    void showBetaChecklist();

private:
    void show(Screen screen);

    std::weak_ptr<AppModel> model_;
    Navigation* nav_;
    std::function<void(bool)> showMainWindow_;
};

} // namespace amb
