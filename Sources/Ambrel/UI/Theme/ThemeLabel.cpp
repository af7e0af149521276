/*
 * Makes plain-text labels in a given font and colour. The colour goes in through the palette's
 * WindowText role, which setLabelColour also sets on existing labels.
 */
#include "Ambrel/UI/Theme/ThemeLabel.h"

namespace amb {

QLabel* themeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setLabelColour(*label, colour);
    return label;
}

void setLabelColour(QLabel& label, const QColor& colour)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

} // namespace amb
