/*
 * A fixed square, painted as a rounded background with a centred symbol half the tile's side.
 */
#include "Ambrel/UI/Theme/IconTile.h"

#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/Symbol.h"

#include <QPainter>

namespace amb {

IconTile::IconTile(QString systemImage, int size, qreal radius, QColor fg, QColor bg, QWidget* parent)
    : QWidget(parent), symbol_(std::move(systemImage)), radius_(radius), fg_(fg), bg_(bg)
{
    setFixedSize(size, size);
}

void IconTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Shapes::fillRounded(painter, QRectF(rect()), radius_, bg_);
    // The tile is fixed square, so width is its side; a 32 tile draws a 16 symbol.
    const qreal side = width() * 0.5;
    QRectF glyph(0, 0, side, side);
    glyph.moveCenter(QRectF(rect()).center());
    Symbol::paint(painter, symbol_, glyph, fg_);
}

} // namespace amb
