/*
 * A fixed square whose animation loops from 0 to 360 every 900 ms and repaints on each value
 * change; the paint draws a three-quarter arc rotated by the current value.
 */
#include "Ambrel/UI/Theme/Spinner.h"

#include "Ambrel/UI/Theme/Ax.h"

#include <QPainter>

namespace amb {

Spinner::Spinner(int side, QWidget* parent) : QWidget(parent)
{
    setFixedSize(side, side);
    turn_.setStartValue(0);
    turn_.setEndValue(360);
    turn_.setDuration(900);
    turn_.setLoopCount(-1);
    connect(&turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    turn_.start();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Ax::text2(), 2, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // Qt arc angles are in sixteenths of a degree; a negative start turns the arc clockwise as the
    // value grows.
    const int start = -turn_.currentValue().toInt() * 16;
    painter.drawArc(ring, start, 270 * 16);
}

} // namespace amb
