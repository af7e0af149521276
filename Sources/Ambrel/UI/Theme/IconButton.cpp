/*
 * A 40-square button that paints an outlined frame and a centred symbol, both in brighter colours
 * while the pointer is over it.
 */
#include "Ambrel/UI/Theme/IconButton.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/OutsideText.h"
#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/Symbol.h"

#include <QPainter>

namespace amb {

IconButton::IconButton(QString systemImage, const QString& label, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(systemImage))
{
    // WA_Hover repaints the widget when the pointer enters and leaves, which keeps underMouse in
    // paintEvent current.
    setAttribute(Qt::WA_Hover);
    setFixedSize(40, 40);
    setAccessibleName(label);
    OutsideText::setToolTip(*this, label);
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool hovering = underMouse();
    // A 2 margin on every side of the 40 square; the border is drawn within this frame.
    const QRectF frame(2, 2, 36, 36);
    Shapes::insideBorder(painter, frame, 12, 2, hovering ? Ax::controlLineHover() : Ax::controlLine());
    // A symbol of about the 15-pixel font's cap height and a little over.
    QRectF glyph(0, 0, 16, 16);
    glyph.moveCenter(frame.center());
    Symbol::paint(painter, symbol_, glyph, hovering ? Ax::text() : Ax::text2());
}

} // namespace amb
