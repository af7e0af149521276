/*
 * Stacks the mascot, title, message and optional action in a column, with stretches above and
 * below centring it vertically. Each item is centred horizontally, so the layout will not size the
 * wrapping message; its width and height are fixed here instead.
 */
#include "Ambrel/UI/Theme/EmptyState.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/BrandImage.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QFontMetrics>
#include <QVBoxLayout>

#include <algorithm>

#include <cmath>

namespace amb {

EmptyState::EmptyState(const QString& title, const QString& message, QWidget* action, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch();
    auto* mascot = new BrandImage("crow-sticker", "bird.fill");
    // 150 tall, with the width taken from the image's aspect and rounded to whole pixels.
    mascot->setFixedSize(int(std::lround(150 * BrandImage::aspect("crow-sticker"))), 150);
    layout->addWidget(mascot, 0, Qt::AlignHCenter);
    QLabel* heading = themeLabel(title, AxFont::display(24), Ax::text());
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    QLabel* text = themeLabel(message, AxFont::system(14, QFont::Normal), Ax::text2());
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    // Box layouts do not ask a centred item for its height at its width: the message is sized here.
    const int natural = QFontMetrics(text->font()).horizontalAdvance(message) + 2;
    // A message narrower than 420 stays on one line at its own width; a longer one wraps at 420,
    // and the height is then taken for that width.
    text->setFixedWidth(std::min(natural, 420));
    text->setFixedHeight(text->heightForWidth(text->width()));
    layout->addWidget(text, 0, Qt::AlignHCenter);
    if (action) {
        layout->addSpacing(4);
        layout->addWidget(action, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
}

} // namespace amb
