#pragma once

#include <QBoxLayout>
#include <QFont>
#include <QLabel>
#include <QString>

#include "Ambrel/UI/Theme/AxButtonSize.h"

#include <functional>
#include <string>

class QAbstractButton;

namespace amb {

class AxButton;

// Small builders the set-up screen's views share.
namespace SetupWidgets {

QString text(const std::string& utf8);
// A wrapping plain-text label.
QLabel* wrapped(const std::string& text, const QFont& font, const QColor& colour);
AxButton* button(bool primary, const std::string& title, AxButtonSize size, std::function<void()> action);
QVBoxLayout* column(int spacing, QWidget* owner = nullptr);
QHBoxLayout* row(int spacing);
// A widget holding `layout`.
QWidget* holder(QLayout* layout);

} // namespace SetupWidgets
} // namespace amb
