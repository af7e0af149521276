/*
 * Paints a track, an accent fill and the mascot from the layout ControlGeometry::progress returns.
 * Both setFraction and paintEvent compute that layout from the current width, so the stored
 * fraction is the only state and a resize needs nothing more. setFraction also refreshes the
 * percentage that accessibility reads.
 */
#include "Ambrel/UI/Theme/CrowProgressBar.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/BrandImage.h"
#include "Ambrel/UI/Theme/ControlGeometry.h"
#include "Ambrel/UI/Theme/Shapes.h"

#include <QPainter>

namespace amb {

CrowProgressBar::CrowProgressBar(double fraction, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(54);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QString::fromStdString(L("Progress")));
    setFraction(fraction);
}

void CrowProgressBar::setFraction(double fraction)
{
    fraction_ = fraction;
    const auto layout = ControlGeometry::progress(fraction, width());
    setAccessibleDescription(QString::fromStdString(L("{} percent", layout.percent)));
    update();
}

void CrowProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal bottom = height();
    const auto layout = ControlGeometry::progress(fraction_, width());
    // The track is 14 tall and ends 6 above the bottom, the same line the accent fill ends on.
    const QRectF trackRect(0, bottom - 6 - 14, width(), 14);
    Shapes::fillRounded(painter, trackRect, 7, Ax::deep());
    Shapes::insideBorder(painter, trackRect, 7, 2, Ax::cardLine());
    if (layout.fillWidth > 0) {
        // The ember copy sits 3 lower than the accent fill painted over it, leaving a darker strip
        // under the fill.
        Shapes::fillRounded(painter, QRectF(0, bottom - 3 - 18, layout.fillWidth, 18), 9, Ax::ember());
        Shapes::fillRounded(painter, QRectF(0, bottom - 6 - 18, layout.fillWidth, 18), 9, Ax::vulcanico());
    }
    // Width follows the image's aspect, so the 48-tall mascot keeps its proportions; the fallback
    // symbol gets aspect 1.
    const qreal mascotWidth = 48 * BrandImage::aspect("crow-sticker");
    BrandImage::paint(painter, "crow-sticker", "bird.fill", QRectF(layout.mascotX, bottom - 10 - 48, mascotWidth, 48));
}

} // namespace amb
