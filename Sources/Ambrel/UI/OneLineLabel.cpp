/*
 * Shows one line of outside text cut to fit: the whole text is kept in full_, and each resize
 * elides it again from full_ to the new width.
 */
#include "Ambrel/UI/OneLineLabel.h"

#include "Ambrel/UI/Theme/OutsideText.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QFontMetrics>

namespace amb {

OneLineLabel::OneLineLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : QLabel(parent), full_(text)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setLabelColour(*this, colour);
    setAccessibleName(text);
    OutsideText::setToolTip(*this, text);
    // The ignored width lets a layout squeeze the label below its text; resizeEvent then shortens
    // what is shown.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setText(text);
}

QSize OneLineLabel::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).height()};
}

void OneLineLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void OneLineLabel::elide()
{
    const QString shown = QFontMetrics(font()).elidedText(full_, Qt::ElideRight, width());
    if (shown != text())
        setText(shown);
}

} // namespace amb
