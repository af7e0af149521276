#include "Ambrel/UI/Theme/AppIconView.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/ControlGeometry.h"

#include <QPainter>

namespace amb {

AppIconView::AppIconView(std::string path, int size, AppIconCache& cache, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), size_(size), cache_(cache)
{
    setFixedSize(size, size + ControlGeometry::iconShadowOffset(size));
    setAccessibleName({});
}

void AppIconView::paintEvent(QPaintEvent*)
{
    const QImage icon = cache_.icon(path_);
    const QRectF frame(0, 0, size_, size_);
    // The shadow is the icon's own outline in the deep colour, moved down, without blur.
    QImage shadow = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&shadow);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shadow.rect(), Ax::deep());
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(frame.translated(0, ControlGeometry::iconShadowOffset(size_)), shadow);
    painter.drawImage(frame, icon);
}

} // namespace amb
