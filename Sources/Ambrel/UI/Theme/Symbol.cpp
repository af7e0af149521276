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

// The symbol's source with its black in `colour`, shapes without a fill of their own taking it from the root.
QByteArray tinted(const QString& name, const QColor& colour)
{
    QFile file(resource(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    const QByteArray rgb = '"' + colour.name(QColor::HexRgb).toLatin1() + '"';
    svg.replace("\"#000\"", rgb);
    svg.replace("\"#000000\"", rgb);
    svg.replace("<svg ", "<svg fill=" + rgb + ' ');
    return svg;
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
    // An opaque colour goes straight into the source: no picture of the symbol's size is made, filled and copied.
    if (colour.alpha() == 255) {
        QSvgRenderer(tinted(name, colour)).render(&painter, square);
        return;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap drawn = pixmap(name, int(std::ceil(side)), colour, ratio);
    painter.drawPixmap(square, drawn, QRectF(drawn.rect()));
    painter.restore();
}

} // namespace amb::Symbol
