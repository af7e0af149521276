#pragma once

#include <QAccessible>
#include <QWidget>

namespace amb {

// A group of widgets that assistive technology reads as one element: its own role and accessible name, and
// none of the children that draw it.
class OneElement : public QWidget {
public:
    OneElement(QAccessible::Role role, const QString& name, QWidget* parent);

    QAccessible::Role role() const { return role_; }

private:
    const QAccessible::Role role_;
};

} // namespace amb
