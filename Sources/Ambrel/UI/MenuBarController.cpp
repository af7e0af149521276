#include "Ambrel/UI/MenuBarController.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/MenuBarGlyph.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

namespace amb {

MenuBarController::MenuBarController(AppModel& model, MenuBarPopover::Actions actions)
{
    const auto commands = wrapped(std::move(actions));
    popover_ = std::make_unique<MenuBarPopover>(model, commands);
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    item_ = std::make_unique<QSystemTrayIcon>();
    // Panels do not tint the icon: the white glyph reads on their dark bars.
    item_->setIcon(MenuBarGlyph::icon(Qt::white));
    item_->setToolTip(QStringLiteral("Ambrel"));
    connect(item_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            toggle();
    });

    menu_ = std::make_unique<QMenu>();
    const auto command = [this](const std::string& title, std::function<void()> run) {
        connect(menu_->addAction(QString::fromStdString(title)), &QAction::triggered, this,
                [run = std::move(run)] { run(); });
    };
    command(L("Open Ambrel"), commands.openMain);
    command(L("Put the virtual Mac to sleep"), [this] { popover_->sleepGuest(); });
    command(L("Stop the virtual Mac"), [this] { popover_->stopGuest(); });
    // Like the popover's buttons, sleep and stop only while the guest runs.
    const auto guestCommands = menu_->actions().mid(1, 2);
    connect(menu_.get(), &QMenu::aboutToShow, this, [this, guestCommands] {
        for (QAction* action : guestCommands)
            action->setEnabled(popover_->values().canStop);
    });
    menu_->addSeparator();
    command(L("Report a problem…"), commands.reportProblem);
    command(L("Quit Ambrel"), commands.quit);
    item_->setContextMenu(menu_.get());
    item_->show();
}

MenuBarController::~MenuBarController() = default;

MenuBarPopover::Actions MenuBarController::wrapped(MenuBarPopover::Actions actions)
{
    // Opening the window or the guest's own window closes the popover first; the rest leave it open.
    const QPointer<MenuBarController> self(this);
    const auto closingFirst = [self](std::function<void()> run) {
        return [self, run = std::move(run)] {
            if (self && self->popover_)
                self->popover_->hide();
            if (run)
                run();
        };
    };
    actions.openMain = closingFirst(std::move(actions.openMain));
    actions.showVMWindow = closingFirst(std::move(actions.showVMWindow));
    return actions;
}

void MenuBarController::toggle()
{
    // Without an item there is nothing to hang the popover from.
    if (!item_)
        return;
    if (popover_->isVisible()) {
        popover_->hide();
        return;
    }
    popover_->popUp(item_->geometry());
}

} // namespace amb
