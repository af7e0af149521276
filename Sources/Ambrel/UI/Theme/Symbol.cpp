#include "Ambrel/UI/Theme/Symbol.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace amb::Symbol {
namespace {

QString resource(const QString& name)
{
    return QStringLiteral(":/ambrel/symbols/%1.svg").arg(name);
}

} // namespace

bool exists(const QString& name)
{
    return QFile::exists(resource(name));
}

QPixmap pixmap(const QString& name, int side, const QColor& colour, qreal devicePixelRatio)
{
    const int pixels = int(std::ceil(side * devicePixelRatio));
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        QSvgRenderer(resource(name)).render(&painter, QRectF(0, 0, pixels, pixels));
        // One colour: the caller's, through the symbol's own coverage.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), colour);
    }
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

void paint(QPainter& painter, const QString& name, const QRectF& frame, const QColor& colour)
{
    if (!exists(name))
        return;
    const qreal side = std::min(frame.width(), frame.height());
    if (side <= 0)
        return;
    QRectF square(0, 0, side, side);
    square.moveCenter(frame.center());
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap drawn = pixmap(name, int(std::ceil(side)), colour, ratio);
    painter.drawPixmap(square, drawn, QRectF(drawn.rect()));
    painter.restore();
}

} // namespace amb::Symbol
