/*
 * A plain-text, word-wrapped 12-point label in the theme's third text colour; markup in the text
 * shows literally.
 */
#include "Ambrel/UI/Settings/Caption.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

namespace amb {

Caption::Caption(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(AxFont::system(12, QFont::Normal));
    setLabelColour(*this, Ax::text3());
    setWordWrap(true);
}

} // namespace amb
