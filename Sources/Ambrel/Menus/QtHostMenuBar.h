#pragma once

#include "Ambrel/Menus/HostMenu.h"

#include <QMenuBar>
#include <QPoint>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;

namespace amb {

class MenuMirror;

// The application's one menu bar on Qt: exported as the desktop's global menu where the desktop has one;
// otherwise the same menus open from a stream window's badge (`popup`). Standard actions go to Qt's
// counterparts: the focused widget's edit slots, the active window's minimize and close, quitting.
class QtHostMenuBar final : public HostMenuBar {
public:
    QtHostMenuBar();
    ~QtHostMenuBar() override;

    void setMainMenu(std::shared_ptr<HostMenu> menu) override;
    std::shared_ptr<HostMenu> mainMenu() const override { return menu_; }

    QMenuBar* widget() const { return bar_; }
    // Whether the desktop shows the bar as its global menu.
    bool isExported() const;
    // Opens the bar's menus as one pop-up menu at a global position.
    void popup(QPoint position);

    // Runs a standard action on whatever has the keyboard.
    static void perform(StandardAction action);

private:
    void fill(QMenu& menu, const HostMenu& items);
    QAction* action(QMenu& menu, const HostMenuItem& item);

    std::shared_ptr<HostMenu> menu_;
    QPointer<QMenuBar> bar_;
};

// Tells the mirror about every change of the window that has the keyboard.
void followKeyWindow(MenuMirror& mirror);

} // namespace amb
