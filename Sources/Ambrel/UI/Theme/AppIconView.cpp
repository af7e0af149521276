/*
 * Draws one bundle's icon, taken from an AppIconCache, with a solid shadow below it. The static
 * paint() does the drawing so that rows painting themselves can reuse it. paintEvent asks the
 * cache on every repaint: the first paint reads the file, and later ones hit the map.
 */
#include "Ambrel/UI/Theme/AppIconView.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/ControlGeometry.h"

#include <QPainter>

namespace amb {

AppIconView::AppIconView(std::string path, int size, AppIconCache& cache, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), size_(size), cache_(cache)
{
    // The widget is taller than the icon by the shadow offset, so the shadow drawn lower down is
    // not clipped at the bottom.
    setFixedSize(size, size + ControlGeometry::iconShadowOffset(size));
    setAccessibleName({});
}

void AppIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, cache_.icon(path_), QRectF(0, 0, size_, size_));
}

void AppIconView::paint(QPainter& painter, const QImage& icon, const QRectF& frame)
{
    // The shadow is the icon's own outline in the deep colour, moved down, without blur.
    QImage shadow = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&shadow);
        // SourceIn keeps each pixel's alpha and replaces its colour, so every opaque pixel becomes
        // Ax::deep while transparent pixels stay clear.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shadow.rect(), Ax::deep());
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The shadow is drawn first so the icon lands on top of it. Its offset is derived from the
    // frame width, so it scales with the icon size.
    painter.drawImage(frame.translated(0, ControlGeometry::iconShadowOffset(frame.width())), shadow);
    painter.drawImage(frame, icon);
    // Restoring the painter removes the smooth-transform hint again, so the caller's painter is
    // left as it was.
    painter.restore();
}

} // namespace amb
