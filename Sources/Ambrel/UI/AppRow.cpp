/*
 * Paints one app row in a single QPainter pass, from left to right: tick box, icon, name over
 * version, architecture chip, verdict chip, then a one-pixel divider at the bottom. The columns
 * come from AppRow's fixed widths and the app column gets what is left. A narrow row therefore
 * elides the name and version rather than the chips.
 */
#include "Ambrel/UI/AppRow.h"

#include "Ambrel/UI/FindAppsPresenter.h"
#include "Ambrel/UI/Presentation/ArchLabel.h"
#include "Ambrel/UI/Theme/AppIconCache.h"
#include "Ambrel/UI/Theme/AppIconView.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxCheckbox.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/StatusChip.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace amb {
namespace {

constexpr int side = 16;
constexpr int gap = 12;
constexpr int iconSide = 36;

// The chip starts at x at its own measured width and is centred on middle. The same false flag
// goes to size and paint, so the measured and painted chips agree.
void paintChip(QPainter& painter, int x, int middle, const QString& text, StatusChipKind kind,
               const std::optional<QString>& symbol)
{
    const QSize size = StatusChip::size(text, symbol, false);
    StatusChip::paint(painter, QRectF(x, middle - size.height() / 2.0, size.width(), size.height()), text, kind,
                      symbol, false);
}

} // namespace

void AppRow::paint(QPainter& painter, const QRect& rect, bool hovering) const
{
    // Restored at the end, so the opacity, font and pen set here do not carry into the next row
    // painted with this painter.
    painter.save();
    if (!enabled)
        painter.setOpacity(disabledOpacity);
    if (hovering)
        painter.fillRect(rect, Ax::elevated());
    // The last of the 55 pixels is the divider, so middle is top + (55 - 1) / 2 = top + 27.
    const int middle = rect.top() + (height - 1) / 2;
    int x = rect.left() + side;
    AxCheckbox::paint(painter, QRectF(x, middle - 9, 18, 18), selected);
    // The tick box is 18 pixels wide but its column reserves 32, so x moves from left + 16 to left
    // + 60.
    x += 32 + gap;

    // For a row from 0 to 799: 799 - 16 - 210 - 12 - 120 - 12 - 60 = 369 pixels for the icon and
    // text. The result is clamped at 0 when the row is too narrow.
    const int appWidth = std::max(0, rect.right() - side - chipWidth - gap - archWidth - gap - x);
    AppIconView::paint(painter, AppIconCache::shared().icon(app.path), QRectF(x, middle - iconSide / 2.0, iconSide, iconSide));
    const int textX = x + iconSide + gap;
    const int textWidth = std::max(0, x + appWidth - textX);
    const QFont nameFont = AxFont::system(15, QFont::ExtraBold);
    const QFont versionFont = AxFont::system(12, QFont::Normal);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics versionMetrics(versionFont);
    const int top = middle - (nameMetrics.height() + 1 + versionMetrics.height()) / 2;
    painter.setFont(nameFont);
    painter.setPen(Ax::text());
    painter.drawText(QRect(textX, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(QString::fromStdString(app.name), Qt::ElideRight, textWidth));
    painter.setFont(versionFont);
    painter.setPen(Ax::text2());
    painter.drawText(QRect(textX, top + nameMetrics.height() + 1, textWidth, versionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     versionMetrics.elidedText(QString::fromStdString(FindAppsPresenter::versionLine(app)),
                                               Qt::ElideRight, textWidth));
    x += appWidth + gap;

    paintChip(painter, x, middle, QString::fromStdString(ArchLabel::text(app.archClass)), StatusChipKind::untested,
              std::nullopt);
    x += archWidth + gap;
    const std::optional<QString> symbol =
        chip.systemImage ? std::optional(QString::fromStdString(*chip.systemImage)) : std::nullopt;
    paintChip(painter, x, middle, QString::fromStdString(chip.text), chip.kind, symbol);

    painter.fillRect(QRect(rect.left(), rect.top() + height - 1, rect.width(), 1), Ax::cardLine());
    painter.restore();
}

} // namespace amb
