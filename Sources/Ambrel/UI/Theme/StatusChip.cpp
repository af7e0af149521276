/*
 * Measures and paints a status chip through two static functions. The widget calls them with its
 * own fields, and views that draw their own rows can call them directly. size and paint use the
 * same font and the same dot widths, symbol widths and gaps, so a frame sized by one fits what the
 * other draws. From the left, the chip holds 10 points of padding, the dot, the symbol and then
 * the text.
 */
#include "Ambrel/UI/Theme/StatusChip.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/Symbol.h"

#include <QFontMetrics>
#include <QPainter>

namespace amb {
namespace {

constexpr int gap = 6;
constexpr int dotSide = 7;
constexpr int symbolSide = 10;

QFont chipFont()
{
    return AxFont::system(12, QFont::ExtraBold);
}

} // namespace

StatusChip::StatusChip(QString text, Kind kind, std::optional<QString> systemImage, bool dot, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), kind_(kind), symbol_(std::move(systemImage)), dot_(dot)
{
    // A fixed policy makes layouts give the chip exactly its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

QSize StatusChip::sizeHint() const
{
    return size(text_, symbol_, dot_);
}

QSize StatusChip::size(const QString& text, const std::optional<QString>& systemImage, bool dot)
{
    const QFontMetrics font(chipFont());
    int width = font.horizontalAdvance(text);
    if (dot)
        width += dotSide + gap;
    if (systemImage)
        width += symbolSide + gap;
    // Example: text 40 wide with a dot and no symbol gives 40 + 7 + 6 = 53, plus 20 of padding =
    // 73. The height is the font height plus 10.
    return {width + 20, font.height() + 10};
}

void StatusChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), text_, kind_, symbol_, dot_);
}

void StatusChip::paint(QPainter& painter, const QRectF& frame, const QString& text, Kind kind,
                       const std::optional<QString>& systemImage, bool dot)
{
    const Ax::ChipColours colours = Ax::chipColours(kind);
    Shapes::fillCapsule(painter, frame, colours.fill);
    // This is the left half of the 20 points of padding that size adds.
    qreal x = frame.left() + 10;
    const qreal middle = frame.center().y();
    if (dot) {
        // save and restore keep the antialiasing, the empty pen and the brush from reaching the
        // text and the caller's painter.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Ax::Status::worksDot());
        painter.drawEllipse(QRectF(x, middle - dotSide / 2.0, dotSide, dotSide));
        painter.restore();
        x += dotSide + gap;
    }
    if (systemImage) {
        Symbol::paint(painter, *systemImage, QRectF(x, middle - symbolSide / 2.0, symbolSide, symbolSide), colours.text);
        x += symbolSide + gap;
    }
    painter.save();
    painter.setFont(chipFont());
    painter.setPen(colours.text);
    // The text box runs from after the dot and symbol to the frame's right edge, centred
    // vertically on a single line.
    painter.drawText(QRectF(x, frame.top(), frame.right() - x, frame.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
}

} // namespace amb
