#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QSize>

#include <filesystem>
#include <vector>

// The tray's bird's head, drawn in code: a round head facing right, three crest feathers, a beak and an eye cut
// out of the head. Its canvas is 20 × 18 with the origin at the bottom left and y growing upwards.
namespace amb::MenuBarGlyph {

inline constexpr QSizeF canvas {20, 18};

// The five filled shapes in canvas coordinates: head, left, middle and right crest feather, beak.
std::vector<QPainterPath> silhouette();
// The eye, erased from the filled silhouette.
QPainterPath eye();

// The glyph filling `pixels`, in `colour` on transparent, with a transparent eye (premultiplied ARGB).
QImage render(QSize pixels, const QColor& colour = Qt::black);
// The glyph as an icon drawn at whatever size it is asked for, in `colour`.
QIcon icon(const QColor& colour);

// Writes menubar-glyph@1x.png (20 × 18), menubar-glyph@2x.png (40 × 36) and menubar-glyph@1x-enlarged.png
// (336 × 144: the black glyph on a light panel and the white one on a dark panel, each pixel an 8 × 8 block)
// into `folder`, made first with its parents. False when any write failed.
bool writePreviews(const std::filesystem::path& folder);

} // namespace amb::MenuBarGlyph
