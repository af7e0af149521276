/*
 * Paints the theme's three button styles on QAbstractButton, sizing each from the AxButtonSize
 * metrics and the style's label font. Only primary buttons animate. Their pressed and released
 * signals restart an 80 ms eased QVariantAnimation. Each animation value is copied into press_ and
 * triggers a repaint. paintPrimary turns press_ into how far the face sinks and where the slab
 * sits. Secondary and text buttons read isDown() at paint time instead.
 */
#include "Ambrel/UI/Theme/AxButton.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/ControlGeometry.h"
#include "Ambrel/UI/Theme/Shapes.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QPainter>

namespace amb {
namespace {

// Room under a primary face for its slab.
constexpr int slabRoom = 4;
// This is the length of every run of the press animation, including a reversal that starts
// partway.
constexpr int pressMilliseconds = 80;

// A cubic Bezier from (0,0) to (1,1) with control points (0,0) and (0.58,1). It moves fast at
// first and slows into the end.
QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

AxButton::AxButton(Style style, const QString& text, AxButtonSize size, bool fullWidth, QWidget* parent)
    : QAbstractButton(parent), style_(style), size_(size)
{
    setText(text);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Text buttons never stretch. The other styles grow horizontally when fullWidth is set or the
    // size is wide. The height is always fixed.
    const bool stretches = style != Style::text && (fullWidth || size == AxButtonSize::wide);
    setSizePolicy(stretches ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Secondary and text buttons return here, so they never connect the animation and their press_
    // stays 0.
    if (style != Style::primary)
        return;
    pressAnimation_.setDuration(pressMilliseconds);
    pressAnimation_.setEasingCurve(easeOut());
    // The connections use this button as their context and the animation is a member, so neither
    // outlives the button.
    connect(&pressAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        press_ = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { animatePress(true); });
    connect(this, &QAbstractButton::released, this, [this] { animatePress(false); });
}

// Each call restarts from the current press_. For example, a release at press_ 0.4 animates from
// 0.4 to 0 over the full 80 ms.
void AxButton::animatePress(bool down)
{
    // A release during the press turns back from where the face is.
    pressAnimation_.stop();
    pressAnimation_.setStartValue(press_);
    pressAnimation_.setEndValue(down ? 1.0 : 0.0);
    pressAnimation_.start();
}

QFont AxButton::labelFont() const
{
    switch (style_) {
    case Style::primary: return buttonFont(size_);
    case Style::secondary:
        // Mini secondary buttons use ExtraBold and other secondary sizes use Bold. Primary buttons
        // take buttonFont, which is ExtraBold at every size.
        return AxFont::system(metrics(size_).fontPixels, size_ == AxButtonSize::mini ? QFont::ExtraBold : QFont::Bold);
    case Style::text: break;
    }
    // The text style falls through to 13 px Bold, whatever its size.
    return AxFont::system(13, QFont::Bold);
}

QSize AxButton::sizeHint() const
{
    const QFontMetrics font(labelFont());
    // For a regular primary button (padding 13 vertical, 22 horizontal), the hint is the label
    // plus 44 × 26, plus 4 more in height for the slab.
    const QSize label(font.horizontalAdvance(text()), font.height());
    if (style_ == Style::text)
        return label + QSize(8, 8);
    const AxButtonMetrics m = metrics(size_);
    const QSize padded = label + QSize(2 * m.paddingHorizontal, 2 * m.paddingVertical);
    return style_ == Style::primary ? padded + QSize(0, slabRoom) : padded;
}

void AxButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    switch (style_) {
    case Style::primary: paintPrimary(painter); break;
    case Style::secondary: paintSecondary(painter); break;
    case Style::text: paintText(painter); break;
    }
}

void AxButton::paintPrimary(QPainter& painter)
{
    const AxButtonMetrics m = metrics(size_);
    const bool enabled = isEnabled();
    // The face is the widget minus slabRoom at the bottom, moved down by pressDepth for the
    // current press_ and enabled state.
    const QRectF face =
        QRectF(rect()).adjusted(0, 0, 0, -slabRoom).translated(0, ControlGeometry::pressDepth(press_, enabled));
    // When slabOffset gives a value, the ember slab is drawn first and offset down, so the face
    // painted next covers all but its lower strip. When it gives none, no slab is drawn.
    if (const auto slab = ControlGeometry::slabOffset(size_, press_, enabled))
        Shapes::fillRounded(painter, face.translated(0, *slab), m.radius, Ax::ember());
    QColor fill = hovering() ? Ax::vulcanicoHover() : Ax::vulcanico();
    // A disabled face is 45 % opaque; the label stays at full strength.
    if (!enabled)
        fill.setAlphaF(0.45f);
    Shapes::fillRounded(painter, face, m.radius, fill);
    painter.setFont(labelFont());
    painter.setPen(Ax::onAccent());
    painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void AxButton::paintSecondary(QPainter& painter)
{
    const AxButtonMetrics m = metrics(size_);
    // The whole painter is dimmed when disabled, so the border, fill and label fade together,
    // unlike the primary style.
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    const QRectF face(rect());
    // The elevated fill shows only while the button is held down, with no animation.
    if (isDown())
        Shapes::fillRounded(painter, face, m.radius, Ax::elevated());
    Shapes::insideBorder(painter, face, m.radius, 2, hovering() ? Ax::controlLineHover() : Ax::controlLine());
    painter.setFont(labelFont());
    painter.setPen(Ax::text());
    painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void AxButton::paintText(QPainter& painter)
{
    painter.setFont(labelFont());
    // The bare label brightens only while held down; hover does not change it.
    painter.setPen(isDown() ? Ax::text() : Ax::text2());
    painter.drawText(QRectF(rect()).adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace amb
