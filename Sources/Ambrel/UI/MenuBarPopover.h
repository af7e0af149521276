#pragma once

#include "Ambrel/App/Published.h"
#include "Ambrel/UI/MenuBarPresenter.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace amb {

class AppModel;
class AxButton;

// The tray's popover: the virtual Mac's state, the kept apps open now, its memory and sleep rule, and the
// commands to open the window, put the guest to sleep, stop it, report a problem and quit. A popup 360 wide
// that takes the keyboard: Return opens the main window. Follows the model and the session live.
class MenuBarPopover : public QWidget {
public:
    struct Actions {
        std::function<void()> openMain;
        std::function<void()> showVMWindow;
        std::function<void()> reportProblem;
        // The program's quit path.
        std::function<void()> quit;
        // Beta testers see this badge beside the state; none, no badge.
        std::function<QWidget*()> betaBadge;
    };

    static constexpr int popoverWidth = 360;

    MenuBarPopover(AppModel& model, Actions actions, QWidget* parent = nullptr);

    const MenuBarPresenter::Values& values() const { return *shown_; }
    // Shows the popover under `anchor` (the tray icon's place), or at the cursor when that is empty, whole on the
    // screen it lands on.
    void popUp(const QRect& anchor);
    // Puts the guest to sleep / stops it, as the buttons do.
    void sleepGuest();
    void stopGuest();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    MenuBarPresenter::Inputs inputs() const;
    void refresh();
    void rebuild(const MenuBarPresenter::Values& values);

    AppModel& model_;
    const Actions actions_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    std::optional<MenuBarPresenter::Values> shown_;
    std::vector<Subscription> subscriptions_;
};

} // namespace amb
