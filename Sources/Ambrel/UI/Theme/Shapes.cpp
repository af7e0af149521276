/*
 * Antialiased rounded fills and borders; each call saves and restores the painter, so the caller's
 * pen, brush and hints come back unchanged.
 */
#include "Ambrel/UI/Theme/Shapes.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace amb::Shapes {

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour)
{
    // A fully transparent colour would draw nothing, so the call returns early.
    if (colour.alpha() == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void insideBorder(QPainter& painter, const QRectF& rect, qreal radius, qreal width, const QColor& colour, bool dashed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, width);
    if (dashed)
        pen.setDashPattern({7 / width, 5 / width});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the width keeps the stroke inside rect; a 2-wide border on radius 12 draws
    // its centre line at radius 11.
    const qreal inset = width / 2;
    const qreal inner = std::max<qreal>(radius - inset, 0);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), inner, inner);
    painter.restore();
}

void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    fillRounded(painter, rect, rect.height() / 2, colour);
}

} // namespace amb::Shapes
