#pragma once

#include "Ambrel/UI/MenuBarPopover.h"

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace amb {

class AppModel;

// The application's tray item for the life of the program: the glyph, a click that opens or closes the popover,
// and a context menu with the popover's commands for trays that show a menu instead. Where no tray is offered
// there is no item and nothing is said.
class MenuBarController : public QObject {
public:
    MenuBarController(AppModel& model, MenuBarPopover::Actions actions);
    ~MenuBarController() override;

    // Null when the desktop offers no tray.
    QSystemTrayIcon* item() const { return item_.get(); }
    MenuBarPopover& popover() const { return *popover_; }
    // Opens the popover when it is closed, closes it when it shows.
    void toggle();

private:
    MenuBarPopover::Actions wrapped(MenuBarPopover::Actions actions);

    std::unique_ptr<MenuBarPopover> popover_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> item_;
};

} // namespace amb
