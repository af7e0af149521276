/*
 * Draws an 18 px tick box. The widget only holds the on state and repaints when setOn is called.
 * The static paint() does the drawing for both the widget and rows that paint themselves.
 */
#include "Ambrel/UI/Theme/AxCheckbox.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/Symbol.h"

#include <QPainter>

namespace amb {

AxCheckbox::AxCheckbox(bool isOn, QWidget* parent) : QWidget(parent), on_(isOn)
{
    setFixedSize(18, 18);
}

void AxCheckbox::setOn(bool on)
{
    on_ = on;
    // This repaints even when the value has not changed.
    update();
}

void AxCheckbox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), on_);
}

void AxCheckbox::paint(QPainter& painter, const QRectF& box, bool on)
{
    // When on, the box has a vulcanico fill and a border of the same colour; when off, only a 2 px
    // controlLineHover border. The checkmark is inset 4 px, so in the 18 px box it is 10 × 10.
    if (on)
        Shapes::fillRounded(painter, box, 5, Ax::vulcanico());
    Shapes::insideBorder(painter, box, 5, 2, on ? Ax::vulcanico() : Ax::controlLineHover());
    if (on)
        Symbol::paint(painter, "checkmark", box.adjusted(4, 4, -4, -4), Ax::onAccent());
}

} // namespace amb
