#pragma once

#include "Ambrel/Menus/HostMenu.h"

#include <QMenuBar>
#include <QPoint>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace amb {

class MenuMirror;

// The application's one menu bar on Qt: exported as the desktop's global menu where the desktop has one;
// otherwise the same menus open from a stream window's badge (`popup`). Standard actions go to Qt's
// counterparts: the focused widget's edit slots, the active window's minimize and close, quitting.
//
// Qt exports a menu bar only for the window it sits in, and decides once per process, when the first menu bar
// is made, whether the desktop's menu registrar is on the session bus. So the one bar moves into whichever
// ordinary window becomes active, and only while Qt exports it: without a registrar it stays parentless and is
// never shown in a window.
class QtHostMenuBar final : public HostMenuBar {
public:
    QtHostMenuBar();
    ~QtHostMenuBar() override;

    void setMainMenu(std::shared_ptr<HostMenu> menu) override;
    std::shared_ptr<HostMenu> mainMenu() const override { return menu_; }

    QMenuBar* widget() const { return bar_; }
    // Whether Qt hands the bar to the desktop's global menu.
    bool isExported() const;
    // Moves the bar into `window` (a top-level window) when the bar is exported and the window is an ordinary
    // one; the bar leaves it again when the window hides, so it never dies with it. Called on every change of
    // the active window.
    void follow(QWidget* window);
    // The window the bar is exported for; none while it is parentless.
    QWidget* window() const;
    // Opens the bar's menus as one pop-up menu at a global position.
    void popup(QPoint position);

    // Runs a standard action on whatever has the keyboard.
    static void perform(StandardAction action);

private:
    void fill(QMenu& menu, const HostMenu& items);
    QAction* action(QMenu& menu, const HostMenuItem& item);

    class WindowWatch;

    std::shared_ptr<HostMenu> menu_;
    QPointer<QMenuBar> bar_;
    std::unique_ptr<WindowWatch> watch_;
};

// Tells the mirror about every change of the window that has the keyboard, for as long as the mirror lives.
void followKeyWindow(MenuMirror& mirror);

} // namespace amb
