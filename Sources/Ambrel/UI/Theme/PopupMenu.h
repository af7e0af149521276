#pragma once

#include <QAction>
#include <QString>

#include <functional>
#include <vector>

namespace amb {

// A menu item that runs its closure when chosen.
class ClosureMenuItem : public QAction {
public:
    ClosureMenuItem(const QString& title, std::function<void()> action, QObject* parent = nullptr);

private:
    void fire();

    std::function<void()> handler_;
};

// A menu of plain items at the pointer; returns when an item is chosen or the menu is dismissed.
namespace PopupMenu {

struct Item {
    QString title;
    bool enabled = true;
    std::function<void()> action;
};

void show(const std::vector<Item>& items);

} // namespace PopupMenu
} // namespace amb
