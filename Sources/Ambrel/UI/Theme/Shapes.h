#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The rounded shapes every control is drawn from.
namespace amb::Shapes {

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour);
// A border of `width` inside the rounded rectangle's edge; dashed is 7 drawn, 5 gap.
void insideBorder(QPainter& painter, const QRectF& rect, qreal radius, qreal width, const QColor& colour,
                  bool dashed = false);
void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& colour);

} // namespace amb::Shapes
