/*
 * Draws the welcome picture from a cached image. prepare renders that image on a worker thread;
 * otherwise paintEvent renders it on the spot. The next paint takes the worker's result only if
 * the widget's size and pixel ratio still match what was prepared, and otherwise renders again
 * synchronously. renderPicture makes a transparent image sized in device pixels, and paintPicture
 * places the shapes using WelcomeLayout::hero.
 */
#include "Ambrel/UI/WelcomeHero.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/BrandImage.h"
#include "Ambrel/UI/WelcomeLayout.h"

#include <QPainter>
#include <QPen>

#include <cmath>

namespace amb {

WelcomeHero::WelcomeHero(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void WelcomeHero::prepare(QSize space, qreal ratio)
{
    pending_.emplace(Pending {space, ratio, std::async(std::launch::async, &WelcomeHero::renderPicture, space, ratio)});
}

void WelcomeHero::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    if (pending_) {
        // get() waits until the worker has finished the image.
        if (pending_->space == size() && pending_->ratio == ratio)
            picture_ = {size(), ratio, pending_->picture.get()};
        // Resetting drops the pending picture, used or not. A future from std::async waits in its
        // destructor for a worker that is still running.
        pending_.reset();
    }
    // The cache is keyed on size and ratio, so a repaint at an unchanged size reuses the image.
    if (picture_.space != size() || picture_.ratio != ratio)
        picture_ = {size(), ratio, renderPicture(size(), ratio)};
    // An empty size or a ratio of 0 or less gives a null image, and nothing is drawn.
    if (picture_.image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), picture_.image);
}

void WelcomeHero::paintPicture(QPainter& painter, QSizeF space)
{
    const auto [d, s] = WelcomeLayout::hero(space.width(), space.height());
    // d is 0 when the width is 60 or less or the height is 140 or less.
    if (d <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal right = space.width();
    QPen dashes(Ax::controlLine(), 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Dash lengths are in pen widths.
    dashes.setDashPattern({7.0 / 2, 6.0 / 2});
    dashes.setMiterLimit(10);
    painter.setPen(dashes);
    painter.setBrush(Qt::NoBrush);
    // Example: space 800×700 gives d = min(740, 470, 560) = 470 and s = 1. The ring then sits at x
    // = 800 − 470 − 16 = 314, y = 128, inset by 1 so the 2-point pen stays inside.
    painter.drawEllipse(QRectF(right - d - 16 * s, 84 * s + 44, d, d).adjusted(1, 1, -1, -1));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Ax::vulcanico());
    painter.drawEllipse(QRectF(right - d - 40 * s, 60 * s + 44, d, d));
    const qreal crowWidth = d * BrandImage::aspect("crow-sticker");
    BrandImage::paint(painter, "crow-sticker", "bird.fill", QRectF(right - crowWidth - 110 * s, 90 * s + 44, crowWidth, d));
    painter.restore();
}

QImage WelcomeHero::renderPicture(QSize space, qreal ratio)
{
    if (space.isEmpty() || ratio <= 0)
        return {};
    // Example: 300×200 at ratio 1.5 gives a 450×300 image, which the device pixel ratio maps back
    // to 300×200 points.
    QImage image(int(std::ceil(space.width() * ratio)), int(std::ceil(space.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintPicture(painter, QSizeF(space));
    return image;
}

} // namespace amb
