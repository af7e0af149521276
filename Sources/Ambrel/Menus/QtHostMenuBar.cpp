#include "Ambrel/Menus/QtHostMenuBar.h"

#include "Ambrel/Menus/MenuMirror.h"
#include "Ambrel/Windows/StreamWindow.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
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

// Qt reads an ampersand in a menu text as the mark of a mnemonic; titles here are shown as they were given.
QString literal(const std::string& title)
{
    return QString::fromStdString(title).replace(QLatin1Char('&'), QLatin1String("&&"));
}

QWidget* widgetOf(const QWindow& window)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == &window)
            return widget;
    return nullptr;
}

void invokeOnFocus(const char* slot)
{
    if (QWidget* focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot);
}

} // namespace

// Takes the bar out of its window before the window goes: a hidden window may be deleted next, and its children
// with it. A window hides before it is deleted.
class QtHostMenuBar::WindowWatch final : public QObject {
public:
    explicit WindowWatch(QPointer<QMenuBar>& bar) : bar_(bar) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && bar_ && bar_->parent() == watched) {
            watched->removeEventFilter(this);
            bar_->setParent(nullptr);
        }
        return false;
    }

private:
    QPointer<QMenuBar>& bar_;
};

QtHostMenuBar::QtHostMenuBar() : bar_(new QMenuBar(nullptr)), watch_(std::make_unique<WindowWatch>(bar_))
{
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, bar_, [this](QWindow* focused) {
        if (focused)
            follow(widgetOf(*focused));
    });
}

QtHostMenuBar::~QtHostMenuBar()
{
    if (QWidget* window = this->window())
        window->removeEventFilter(watch_.get());
    delete bar_;
}

bool QtHostMenuBar::isExported() const
{
    return bar_ && bar_->isNativeMenuBar();
}

QWidget* QtHostMenuBar::window() const
{
    return bar_ ? bar_->parentWidget() : nullptr;
}

void QtHostMenuBar::follow(QWidget* window)
{
    if (!window || !isExported() || window == this->window() || !window->isWindow() || !window->isVisible())
        return;
    // Tool windows, pop-ups and dialogs keep the menus of the window they belong to.
    if (window->windowType() != Qt::Window)
        return;
    if (QWidget* old = this->window())
        old->removeEventFilter(watch_.get());
    bar_->setParent(window);
    window->installEventFilter(watch_.get());
}

void QtHostMenuBar::setMainMenu(std::shared_ptr<HostMenu> menu)
{
    menu_ = std::move(menu);
    // The bar owns the menus it made; clearing it only takes their entries away. Later, since a menu may be
    // what called in here.
    for (QAction* top : bar_->actions())
        if (QMenu* made = top->menu(); made && made->parent() == bar_)
            made->deleteLater();
    bar_->clear();
    if (!menu_)
        return;
    for (const auto& top : menu_->items) {
        if (!top.submenu)
            continue;
        QMenu* submenu = bar_->addMenu(literal(top.title.empty() ? top.submenu->title : top.title));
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
            QMenu* submenu = menu.addMenu(literal(item.title));
            submenu->setEnabled(item.enabled);
            fill(*submenu, *item.submenu);
            continue;
        }
        action(menu, item);
    }
}

QAction* QtHostMenuBar::action(QMenu& menu, const HostMenuItem& item)
{
    QAction* made = menu.addAction(literal(item.title));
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
    // The application may outlive the mirror: the notices reach it only while it lives.
    const auto observer = mirror.keyWindowObserver();
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [observer](QWidget*, QWidget*) { observer(); });
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qApp,
                     [observer](Qt::ApplicationState) { observer(); });
}

} // namespace amb
