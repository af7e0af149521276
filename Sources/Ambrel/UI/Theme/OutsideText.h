#pragma once

#include <QString>

class QLabel;
class QWidget;

// Text from outside the program (names, paths, notes, raw errors) is shown as written, never as markup.
namespace amb::OutsideText {

void setLabel(QLabel& label, const QString& text);
// Qt guesses rich text in tooltips: the text goes in escaped inside <qt>…</qt>.
void setToolTip(QWidget& widget, const QString& text);
QString toolTip(const QString& text);

} // namespace amb::OutsideText
