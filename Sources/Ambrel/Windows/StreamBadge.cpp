#include "Ambrel/Windows/StreamBadge.h"

#include "Ambrel/Windows/StreamTheme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace amb {

StreamBadge::StreamBadge(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);
}

QRect StreamBadge::placement(int viewWidth)
{
    return QRect(std::max(0, viewWidth - rightInset), top, width, height);
}

void StreamBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(outline, Ax::Stream::badgeFill());

    // Window points are Qt's device-independent pixels, so an 8-point font is 8 of them.
    QFont font = this->font();
    font.setBold(true);
    font.setPixelSize(8);
    painter.setFont(font);
    painter.setPen(Ax::Stream::badgeText());
    // The mark's line, descent included, starts 1 point above the bottom edge, 3 points in from the left.
    const double baseline = height - 1 - QFontMetricsF(font).descent();
    painter.drawText(QPointF(3, baseline), QStringLiteral("Am"));
}

void StreamBadge::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (onClicked)
        onClicked(event->globalPosition().toPoint());
}

void StreamBadge::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void StreamBadge::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::NoButton)
        QWidget::mouseMoveEvent(event);
    else
        event->accept();
}

} // namespace amb
