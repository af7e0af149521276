#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

namespace amb {

// A plain-text label in a theme font and colour.
QLabel* themeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
void setLabelColour(QLabel& label, const QColor& colour);

} // namespace amb
