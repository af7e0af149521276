#include "Ambrel/Menus/QtHostMenuBar.h"

#include "Ambrel/Menus/MenuMirror.h"
#include "Ambrel/Windows/StreamWindow.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace amb {

namespace {

// Command is the host's primary modifier, which is Ctrl here; Control then stands for the Meta key.
QKeySequence sequence(const HostMenuItem& item)
{
    if (item.key.empty())
        return {};
    QKeyCombination combination(Qt::NoModifier, Qt::Key_unknown);
    Qt::KeyboardModifiers modifiers;
    if (item.modifiers.command)
        modifiers |= Qt::ControlModifier;
    if (item.modifiers.option)
        modifiers |= Qt::AltModifier;
    if (item.modifiers.shift)
        modifiers |= Qt::ShiftModifier;
    if (item.modifiers.control)
        modifiers |= Qt::MetaModifier;
    const QKeySequence key(QString::fromStdString(item.key).toUpper());
    if (key.isEmpty())
        return {};
    return QKeySequence(QKeyCombination(modifiers, key[0].key()));
}

void invokeOnFocus(const char* slot)
{
    if (QWidget* focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot);
}

} // namespace

QtHostMenuBar::QtHostMenuBar() : bar_(new QMenuBar(nullptr)) {}

QtHostMenuBar::~QtHostMenuBar()
{
    delete bar_;
}

bool QtHostMenuBar::isExported() const
{
    return bar_ && bar_->isNativeMenuBar();
}

void QtHostMenuBar::setMainMenu(std::shared_ptr<HostMenu> menu)
{
    menu_ = std::move(menu);
    bar_->clear();
    if (!menu_)
        return;
    for (const auto& top : menu_->items) {
        if (!top.submenu)
            continue;
        QMenu* submenu = bar_->addMenu(QString::fromStdString(top.title.empty() ? top.submenu->title : top.title));
        fill(*submenu, *top.submenu);
    }
}

void QtHostMenuBar::fill(QMenu& menu, const HostMenu& items)
{
    menu.setToolTipsVisible(true);
    for (const auto& item : items.items) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        if (item.submenu) {
            QMenu* submenu = menu.addMenu(QString::fromStdString(item.title));
            submenu->setEnabled(item.enabled);
            fill(*submenu, *item.submenu);
            continue;
        }
        action(menu, item);
    }
}

QAction* QtHostMenuBar::action(QMenu& menu, const HostMenuItem& item)
{
    QAction* made = menu.addAction(QString::fromStdString(item.title));
    made->setEnabled(item.enabled);
    if (item.checked) {
        made->setCheckable(true);
        made->setChecked(true);
    }
    if (!item.toolTip.empty())
        made->setToolTip(QString::fromStdString(item.toolTip));
    made->setShortcut(sequence(item));
    if (item.standard) {
        const StandardAction standard = *item.standard;
        // No other application can be hidden from here.
        if (standard == StandardAction::hideOthers)
            made->setEnabled(false);
        QObject::connect(made, &QAction::triggered, [standard] { perform(standard); });
    } else if (item.action) {
        auto run = item.action;
        QObject::connect(made, &QAction::triggered, [run] { run(); });
    }
    return made;
}

void QtHostMenuBar::popup(QPoint position)
{
    auto* menu = new QMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* top : bar_->actions())
        menu->addAction(top);
    menu->popup(position);
}

void QtHostMenuBar::perform(StandardAction action)
{
    switch (action) {
    case StandardAction::hide:
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->isWindow())
                window->showMinimized();
        break;
    case StandardAction::hideOthers:
        break;
    case StandardAction::quit:
        QApplication::quit();
        break;
    case StandardAction::undo: invokeOnFocus("undo"); break;
    case StandardAction::redo: invokeOnFocus("redo"); break;
    case StandardAction::cut: invokeOnFocus("cut"); break;
    case StandardAction::copy: invokeOnFocus("copy"); break;
    case StandardAction::paste: invokeOnFocus("paste"); break;
    case StandardAction::selectAll: invokeOnFocus("selectAll"); break;
    case StandardAction::deleteSelection:
        if (QWidget* focus = QApplication::focusWidget()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(focus, &press);
        }
        break;
    // Stream windows have neither buttons nor a life of their own: the guest minimizes and closes them.
    case StandardAction::minimize:
        if (QWidget* window = QApplication::activeWindow(); window && !qobject_cast<StreamWindow*>(window))
            window->showMinimized();
        break;
    case StandardAction::close:
        if (QWidget* window = QApplication::activeWindow(); window && !qobject_cast<StreamWindow*>(window))
            window->close();
        break;
    }
}

void followKeyWindow(MenuMirror& mirror)
{
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [&mirror](QWidget*, QWidget*) {
        mirror.keyWindowChanged();
    });
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qApp,
                     [&mirror](Qt::ApplicationState) { mirror.keyWindowChanged(); });
}

} // namespace amb
