/*
 * Lays out a display-face title and, only when a subtitle is given, a wrapping line under it, 6
 * apart, with no margins so the enclosing layout decides the space around them.
 */
#include "Ambrel/UI/Theme/ScreenTitle.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QVBoxLayout>

namespace amb {

ScreenTitle::ScreenTitle(const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(themeLabel(title, AxFont::display(30), Ax::text()));
    if (subtitle) {
        QLabel* line = themeLabel(*subtitle, AxFont::system(14, QFont::Normal), Ax::text2());
        line->setWordWrap(true);
        layout->addWidget(line);
    }
}

} // namespace amb
