#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The interface's one-colour symbols, by name ("bird.fill", "xmark", …), drawn in the caller's colour.
namespace amb::Symbol {

bool exists(const QString& name);
// Draws the symbol scaled to fit `frame` with its aspect kept, centred; an unknown name draws nothing.
void paint(QPainter& painter, const QString& name, const QRectF& frame, const QColor& colour);
// The symbol as a square pixmap of `side` device-independent pixels.
QPixmap pixmap(const QString& name, int side, const QColor& colour, qreal devicePixelRatio = 1);

} // namespace amb::Symbol
