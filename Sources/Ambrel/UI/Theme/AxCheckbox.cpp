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
    update();
}

void AxCheckbox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF box(rect());
    if (on_)
        Shapes::fillRounded(painter, box, 5, Ax::vulcanico());
    Shapes::insideBorder(painter, box, 5, 2, on_ ? Ax::vulcanico() : Ax::controlLineHover());
    if (on_)
        Symbol::paint(painter, "checkmark", box.adjusted(4, 4, -4, -4), Ax::onAccent());
}

} // namespace amb
