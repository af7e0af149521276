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
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

QSize StatusChip::sizeHint() const
{
    const QFontMetrics font(chipFont());
    int width = font.horizontalAdvance(text_);
    if (dot_)
        width += dotSide + gap;
    if (symbol_)
        width += symbolSide + gap;
    return {width + 20, font.height() + 10};
}

void StatusChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Ax::ChipColours colours = Ax::chipColours(kind_);
    Shapes::fillCapsule(painter, QRectF(rect()), colours.fill);
    qreal x = 10;
    const qreal middle = height() / 2.0;
    if (dot_) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Ax::Status::worksDot());
        painter.drawEllipse(QRectF(x, middle - dotSide / 2.0, dotSide, dotSide));
        painter.restore();
        x += dotSide + gap;
    }
    if (symbol_) {
        Symbol::paint(painter, *symbol_, QRectF(x, middle - symbolSide / 2.0, symbolSide, symbolSide), colours.text);
        x += symbolSide + gap;
    }
    painter.setFont(chipFont());
    painter.setPen(colours.text);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

} // namespace amb
