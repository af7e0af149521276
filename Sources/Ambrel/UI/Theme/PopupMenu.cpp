/*
 * Wraps closures in QAction items and shows them in a modal menu at the pointer.
 */
#include "Ambrel/UI/Theme/PopupMenu.h"

#include <QCursor>
#include <QMenu>

namespace amb {

ClosureMenuItem::ClosureMenuItem(const QString& title, std::function<void()> action, QObject* parent)
    : QAction(title, parent), handler_(std::move(action))
{
    connect(this, &QAction::triggered, this, [this] { fire(); });
}

void ClosureMenuItem::fire()
{
    if (handler_)
        handler_();
}

namespace PopupMenu {

void show(const std::vector<Item>& items)
{
    QMenu menu;
    for (const Item& item : items) {
        // Parented to the menu on the stack, each item is deleted when show returns.
        auto* entry = new ClosureMenuItem(item.title, item.action, &menu);
        entry->setEnabled(item.enabled);
        menu.addAction(entry);
    }
    // exec blocks in its own event loop until an item is chosen or the menu is dismissed.
    menu.exec(QCursor::pos());
}

} // namespace PopupMenu
} // namespace amb
