#include "Ambrel/UI/Theme/AxSegmented.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/Shapes.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace amb {
namespace {

constexpr int track = 4;
constexpr int gap = 4;

QFont optionFont()
{
    return AxFont::system(13, QFont::ExtraBold);
}

} // namespace

AxSegmented::AxSegmented(std::vector<Option> options, QVariant selection, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), selection_(std::move(selection))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void AxSegmented::setSelection(QVariant selection)
{
    selection_ = std::move(selection);
    update();
}

std::vector<QRectF> AxSegmented::optionRects() const
{
    const QFontMetrics font(optionFont());
    std::vector<QRectF> rects;
    qreal x = track;
    for (const Option& option : options_) {
        const qreal width = font.horizontalAdvance(option.label) + 28;
        rects.emplace_back(x, track, width, font.height() + 16);
        x += width + gap;
    }
    return rects;
}

QSize AxSegmented::sizeHint() const
{
    const auto rects = optionRects();
    const int height = QFontMetrics(optionFont()).height() + 16 + 2 * track;
    if (rects.empty())
        return {2 * track, 2 * track};
    return {int(std::ceil(rects.back().right())) + track, height};
}

void AxSegmented::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Shapes::fillRounded(painter, QRectF(rect()), 12, Ax::deep());
    painter.setFont(optionFont());
    const auto rects = optionRects();
    for (std::size_t i = 0; i < options_.size(); ++i) {
        const bool chosen = options_[i].value == selection_;
        if (chosen)
            Shapes::fillRounded(painter, rects[i], 10, Ax::elevated());
        painter.setPen(chosen ? Ax::text() : Ax::text2());
        painter.drawText(rects[i], Qt::AlignCenter | Qt::TextSingleLine, options_[i].label);
    }
}

void AxSegmented::mouseReleaseEvent(QMouseEvent* event)
{
    const auto rects = optionRects();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (!rects[i].contains(event->position()))
            continue;
        setSelection(options_[i].value);
        if (selected)
            selected(options_[i].value);
        return;
    }
}

} // namespace amb
