/*
 * Draws the tray glyph from vector paths and turns it into images, an icon and preview files.
 * silhouette() and eye() hold the shapes on the y-up canvas. The local paint() maps them onto a
 * target rectangle, fills the silhouette and then erases the eye. render() wraps that in a
 * transparent image, and both the icon engine and writePreviews() go through render(), so every
 * size is drawn fresh from the paths.
 */
#include "Ambrel/UI/MenuBarGlyph.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <system_error>

namespace amb::MenuBarGlyph {
namespace {

// One closed feather from two cubic curves: start to end1 through c1 and c2, then on to end2
// through c3 and c4; closeSubpath() draws the straight edge from end2 back to start.
QPainterPath feather(QPointF start, QPointF end1, QPointF c1, QPointF c2, QPointF end2, QPointF c3, QPointF c4)
{
    QPainterPath path(start);
    path.cubicTo(c1, c2, end1);
    path.cubicTo(c3, c4, end2);
    path.closeSubpath();
    return path;
}

QPainterPath circle(QRectF square)
{
    QPainterPath path;
    path.addEllipse(square);
    return path;
}

// Paints the glyph into the whole of `device`, which becomes the canvas flipped to y-down once here.
void paint(QPaintDevice& device, const QRectF& target, const QColor& colour)
{
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the target's bottom-left and y is scaled by a negative factor, so canvas
    // y-up lands y-down: for a 40 × 36 target the factors are 2 and −2, and canvas (0, 0) maps to
    // pixel (0, 36).
    painter.translate(target.left(), target.bottom());
    painter.scale(target.width() / canvas.width(), -target.height() / canvas.height());
    painter.setPen(Qt::NoPen);
    for (const auto& shape : silhouette())
        painter.fillPath(shape, colour);
    // DestinationOut keeps what is already painted and lowers its alpha by the source's, so the
    // opaque black eye becomes fully transparent whatever the glyph's colour.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.fillPath(eye(), Qt::black);
}

class GlyphEngine final : public QIconEngine {
public:
    explicit GlyphEngine(QColor colour) : colour_(colour) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        // Both drawing paths render a new image at the size asked for instead of scaling a stored
        // bitmap.
        painter->drawImage(rect, render(rect.size(), colour_));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        return QPixmap::fromImage(render(size, colour_));
    }
    QIconEngine* clone() const override { return new GlyphEngine(colour_); }

private:
    QColor colour_;
};

bool save(const QImage& image, const std::filesystem::path& file)
{
    // A null image counts as a failed write without touching the file.
    return !image.isNull() && image.save(QString::fromStdString(file.string()), "PNG");
}

} // namespace

std::vector<QPainterPath> silhouette()
{
    return {
        circle({1.5, 1.5, 13, 13}),
        feather({3, 12.5}, {4, 17.5}, {3, 15}, {3, 16.5}, {6.5, 12}, {4.5, 15.5}, {6.5, 14}),
        feather({5.5, 12.5}, {8, 18}, {5.5, 15}, {7, 17}, {9, 12}, {8.5, 16}, {9, 14}),
        feather({8, 12.5}, {11.5, 17}, {8, 15}, {10.5, 16}, {11.5, 12}, {12, 15}, {11.5, 14}),
        feather({12.5, 10}, {19.5, 7}, {15.5, 10}, {18, 9}, {12.5, 5.5}, {17.5, 6}, {15, 5.5}),
    };
}

QPainterPath eye()
{
    return circle({8.25, 8.25, 3.5, 3.5});
}

QImage render(QSize pixels, const QColor& colour)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    paint(image, QRectF(QPointF(0, 0), QSizeF(pixels)), colour);
    return image;
}

QIcon icon(const QColor& colour)
{
    return QIcon(new GlyphEngine(colour));
}

bool writePreviews(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const QSize size = canvas.toSize();
    const QImage single = render(size);
    const QImage twice = render(size * 2);
    if (single.isNull() || twice.isNull())
        return false;
    // Both writes are attempted and their results kept, so one failed file does not stop the other
    // or the enlarged preview.
    const bool firstSaved = save(single, folder / "menubar-glyph@1x.png");
    const bool secondSaved = save(twice, folder / "menubar-glyph@2x.png");

    QImage enlarged(336, 144, QImage::Format_ARGB32_Premultiplied);
    QImage white = single.copy();
    if (enlarged.isNull() || white.isNull())
        return false;
    {
        QPainter painter(&white);
        // SourceIn keeps each pixel's alpha and replaces its colour, so the copy is the same glyph
        // in white.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(white.rect(), Qt::white);
    }
    enlarged.fill(Qt::transparent);
    {
        QPainter painter(&enlarged);
        // Enlarged pixels stay sharp squares.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.fillRect(QRect(0, 0, 160, 144), QColor::fromRgbF(0.92f, 0.92f, 0.92f));
        painter.fillRect(QRect(176, 0, 160, 144), QColor::fromRgbF(0.16f, 0.16f, 0.16f));
        painter.drawImage(QRect(0, 0, 160, 144), single);
        painter.drawImage(QRect(176, 0, 160, 144), white);
    }
    return save(enlarged, folder / "menubar-glyph@1x-enlarged.png") && firstSaved && secondSaved;
}

} // namespace amb::MenuBarGlyph
