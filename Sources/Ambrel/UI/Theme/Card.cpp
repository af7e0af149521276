/*
 * Pads one widget inside a box layout and paints a rounded card behind it from its Look. The
 * padding is fixed at construction, while setHighlighted changes only the border colour and
 * repaints.
 */
#include "Ambrel/UI/Theme/Card.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/Shapes.h"

#include <QPainter>
#include <QVBoxLayout>

namespace amb {

Card::Card(Look look, QWidget* content, QWidget* parent) : QWidget(parent), look_(look)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(look.padding, look.padding, look.padding, look.padding);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
}

void Card::setHighlighted(bool highlighted)
{
    look_.highlighted = highlighted;
    update();
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF shape(rect());
    if (!look_.dashed)
        Shapes::fillRounded(painter, shape, look_.radius, Ax::card());
    // Highlighted outranks dashed: a highlighted dashed card gets the accent colour, still dashed
    // and unfilled.
    const QColor& border = look_.highlighted ? Ax::vulcanico() : look_.dashed ? Ax::controlLine() : Ax::cardLine();
    Shapes::insideBorder(painter, shape, look_.radius, 2, border, look_.dashed);
}

} // namespace amb
