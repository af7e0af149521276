/*
 * A caption label in small extra-bold capitals, with 0.88 pixels added between letters.
 */
#include "Ambrel/UI/Theme/SectionLabel.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

namespace amb {

SectionLabel::SectionLabel(const QString& title, QWidget* parent) : QLabel(parent)
{
    QFont font = AxFont::system(11, QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.88);
    setFont(font);
    setLabelColour(*this, Ax::text3());
    setTextFormat(Qt::PlainText);
    setText(title.toUpper());
    // Accessibility gets the title as written, not the upper-cased text shown.
    setAccessibleName(title);
}

} // namespace amb
