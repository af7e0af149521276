/*
 * A button row that paints itself: a plate when selected or hovered, the symbol, then from the
 * right end inward either a badge capsule or a count, and the title elided into the width that is
 * left. A click and the optional Ctrl shortcut both run the given action through clicked. The
 * accessible description is recomputed whenever the numbers change.
 */
#include "Ambrel/UI/Theme/SidebarNavItem.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/Symbol.h"

#include <QFontMetrics>
#include <QPainter>
#include <QShortcut>

#include <fmt/format.h>

namespace amb {
namespace {

QFont titleFont()
{
    return AxFont::system(14, QFont::Bold);
}

QFont badgeFont()
{
    return AxFont::system(11, QFont::ExtraBold);
}

QFont countFont()
{
    return AxFont::system(12, QFont::Bold);
}

} // namespace

SidebarNavItem::SidebarNavItem(Fields fields, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), fields_(std::move(fields))
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(fields_.title);
    setAccessibleName(fields_.title);
    setAccessibleDescription(accessibleValue(fields_.badge, fields_.count));
    // The action is copied into the lambda, so it must hold a callable; an empty one throws when
    // clicked.
    connect(this, &QAbstractButton::clicked, this, [action] { action(); });
    if (fields_.shortcut) {
        // Command on the other platform is Control here.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | *fields_.shortcut), this);
        shortcut->setContext(Qt::WindowShortcut);
        // click() emits clicked, so the shortcut runs the same action as a pointer click.
        connect(shortcut, &QShortcut::activated, this, [this] { click(); });
    }
}

QString SidebarNavItem::accessibleValue(std::optional<int> badge, std::optional<int> count)
{
    if (badge)
        return QString::fromStdString(L("{} to keep", *badge));
    if (count)
        return QString::number(*count);
    return {};
}

void SidebarNavItem::setSelected(bool selected)
{
    fields_.selected = selected;
    update();
}

void SidebarNavItem::setNumbers(std::optional<int> count, std::optional<int> badge)
{
    fields_.count = count;
    fields_.badge = badge;
    setAccessibleDescription(accessibleValue(badge, count));
    update();
}

QSize SidebarNavItem::sizeHint() const
{
    // The title font's height plus 10 above and 10 below, matching the content inset in
    // paintEvent; under the Expanding policy 200 is only a preferred width.
    return {200, QFontMetrics(titleFont()).height() + 20};
}

void SidebarNavItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool hovering = underMouse();
    const QRectF row(rect());
    if (fields_.selected)
        Shapes::fillRounded(painter, row, 12, Ax::elevated());
    else if (hovering)
        Shapes::fillRounded(painter, row, 12, Ax::navHover());

    // The symbol, numbers and title are all centred vertically on this box, inset 12 across and 10
    // down.
    const QRectF content = row.adjusted(12, 10, -12, -10);
    const QColor& symbolColour = fields_.selected ? Ax::vulcanico() : hovering ? Ax::text() : Ax::text2();
    QRectF symbol(content.left(), 0, 20, 16);
    symbol.moveTop(content.center().y() - 8);
    Symbol::paint(painter, fields_.systemImage, symbol, symbolColour);

    qreal end = content.right();
    // The badge outranks the count, and each is drawn only above zero, so a badge of 0 shows
    // nothing while accessibility still reads it.
    if (fields_.badge && *fields_.badge > 0) {
        const QString number = QString::fromStdString(fmt::format("{}", *fields_.badge));
        const QFontMetrics font(badgeFont());
        // The number plus 7 on each side and 3 above and below: a 14-wide number in a 13-high font
        // gives a 28 by 19 capsule.
        QRectF capsule(0, 0, font.horizontalAdvance(number) + 14, font.height() + 6);
        capsule.moveRight(end);
        capsule.moveTop(content.center().y() - capsule.height() / 2);
        Shapes::fillCapsule(painter, capsule, Ax::vulcanico());
        painter.setFont(badgeFont());
        painter.setPen(Ax::onAccent());
        painter.drawText(capsule, Qt::AlignCenter, number);
        // The title must end 10 before the capsule.
        end = capsule.left() - 10;
    } else if (fields_.count && *fields_.count > 0) {
        const QString number = QString::fromStdString(fmt::format("{}", *fields_.count));
        const QFontMetrics font(countFont());
        // Exactly as wide as the number and right-aligned against end.
        const QRectF box(end - font.horizontalAdvance(number), content.top(), font.horizontalAdvance(number),
                         content.height());
        painter.setFont(countFont());
        painter.setPen(Ax::text3());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, number);
        end = box.left() - 10;
    }

    painter.setFont(titleFont());
    painter.setPen(fields_.selected || hovering ? Ax::text() : Ax::text2());
    const qreal left = symbol.right() + 10;
    // The box width is clamped at 0, and elidedText gets the same width, so a long title ends in
    // an ellipsis before the badge or count.
    painter.drawText(QRectF(left, content.top(), std::max<qreal>(end - left, 0), content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(titleFont()).elidedText(fields_.title, Qt::ElideRight, int(end - left)));
}

} // namespace amb
