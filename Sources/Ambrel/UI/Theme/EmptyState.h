#pragma once

#include <QWidget>

namespace amb {

// A whole screen with nothing to show yet: the mascot, a title, a message and an action under them.
class EmptyState : public QWidget {
public:
    EmptyState(const QString& title, const QString& message, QWidget* action, QWidget* parent = nullptr);
};

} // namespace amb
