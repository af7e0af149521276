/*
 * A fixed-size square that fills an antialiased circle in its colour; setColour stores the new
 * colour and schedules a repaint.
 */
#include "Ambrel/UI/Theme/StatusDot.h"

#include <QPainter>

namespace amb {

StatusDot::StatusDot(int side, QColor colour, QWidget* parent) : QWidget(parent), colour_(std::move(colour))
{
    setFixedSize(side, side);
}

void StatusDot::setColour(const QColor& colour)
{
    colour_ = colour;
    update();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(rect());
}

} // namespace amb
