/*
 * Paints the add-app card: a tinted disc with a plus above the button's text, centred together as
 * one block, inside a rounded border whose colour follows hover.
 */
#include "Ambrel/UI/AddAppCard.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/Symbol.h"

#include <QFontMetrics>
#include <QPainter>

namespace amb {

AddAppCard::AddAppCard(QWidget* parent) : QAbstractButton(parent)
{
    setText(QString::fromStdString(L("Keep another app")));
    setAccessibleName(text());
    // Entering and leaving then repaint, which switches the text and border colours.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void AddAppCard::paintEvent(QPaintEvent*)
{
    const bool hovering = underMouse();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = AxFont::system(14, QFont::Black);
    const int textHeight = QFontMetrics(font).height();
    constexpr int circle = 44;
    constexpr int gap = 10;
    // Centres disc, gap and text as one block: at height 184 with text 20 high, top is (184 − 74)
    // / 2 = 55.
    const int top = (height() - (circle + gap + textHeight)) / 2;
    const QRectF disc((width() - circle) / 2.0, top, circle, circle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Ax::accentWash());
    painter.drawEllipse(disc);
    // The plus fills the disc inset by 13 on each side, an 18-pixel square inside the 44-pixel
    // circle.
    Symbol::paint(painter, "plus", disc.adjusted(13, 13, -13, -13), Ax::accentText());
    painter.setFont(font);
    painter.setPen(hovering ? Ax::text() : Ax::text2());
    painter.drawText(QRectF(0, top + circle + gap, width(), textHeight), Qt::AlignHCenter | Qt::AlignTop, text());
    Shapes::insideBorder(painter, rect(), 20, 2, hovering ? Ax::controlLineHover() : Ax::controlLine(), true);
}

} // namespace amb
