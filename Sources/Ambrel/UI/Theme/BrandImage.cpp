#include "Ambrel/UI/Theme/BrandImage.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/Symbol.h"

#include <QFile>
#include <QImage>
#include <QPainter>

namespace amb {
namespace {

QImage named(const QString& name)
{
    // Asked for a file that is not there, the image reader tries every suffix it knows, and lists them by loading
    // every image plugin there is: tens of milliseconds on each paint.
    const QString path = QStringLiteral(":/ambrel/images/%1.png").arg(name);
    return QFile::exists(path) ? QImage(path, "PNG") : QImage();
}

} // namespace

BrandImage::BrandImage(QString name, QString fallbackSymbol, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), fallback_(std::move(fallbackSymbol))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void BrandImage::paint(QPainter& painter, const QString& name, const QString& fallbackSymbol, const QRectF& frame)
{
    const QImage image = named(name);
    if (image.isNull()) {
        Symbol::paint(painter, fallbackSymbol, frame, Ax::vulcanico());
        return;
    }
    QSizeF fitted = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), fitted);
    target.moveCenter(frame.center());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

qreal BrandImage::aspect(const QString& name)
{
    const QImage image = named(name);
    return image.isNull() || image.height() == 0 ? 1.0 : qreal(image.width()) / image.height();
}

void BrandImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, name_, fallback_, rect());
}

} // namespace amb
