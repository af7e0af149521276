/*
 * Keeps outside text from being read as markup: labels are set to plain text, and tooltips are
 * escaped and wrapped explicitly.
 */
#include "Ambrel/UI/Theme/OutsideText.h"

#include <QLabel>

namespace amb::OutsideText {

void setLabel(QLabel& label, const QString& text)
{
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
}

QString toolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    QString escaped = text.toHtmlEscaped();
    // Escaping leaves newlines, which rich text would fold into spaces.
    escaped.replace('\n', QStringLiteral("<br>"));
    return QStringLiteral("<qt>%1</qt>").arg(escaped);
}

void setToolTip(QWidget& widget, const QString& text)
{
    widget.setToolTip(toolTip(text));
}

} // namespace amb::OutsideText
