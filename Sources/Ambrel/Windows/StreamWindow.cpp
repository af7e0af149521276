/*
 * Builds the frameless top-level widget that shows one guest window's stream view, with the badge
 * over its top-right corner, and turns Qt events into the `onActivated` and `onMoved` callbacks.
 * Popups get tool-window flags and never take focus, while other windows pass focus to the view.
 * `setFrameQuietly` records its target position so that the matching `moveEvent` is swallowed
 * rather than reported. Close requests are ignored, and `retire` hides the window and schedules
 * the view for deletion.
 */
#include "Ambrel/Windows/StreamWindow.h"

#include "Ambrel/Windows/StreamTheme.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMoveEvent>
#include <QResizeEvent>

namespace amb {

namespace {

Qt::WindowFlags flagsFor(bool popup)
{
    // Tool windows stay above their parent, and `WindowDoesNotAcceptFocus` keeps keyboard focus
    // with the parent stream window.
    if (popup)
        return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    return Qt::Window | Qt::FramelessWindowHint;
}

} // namespace

StreamWindow::StreamWindow(std::uint32_t guestWindowID, bool isPopup, const QRect& frame, StreamWindow* parent)
    : QWidget(parent, flagsFor(isPopup)), guestWindowID_(guestWindowID), isPopup_(isPopup)
{
    // Ordering a window front never activates it; making it key does that on purpose.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette background = palette();
    background.setColor(QPalette::Window, Ax::Stream::windowBackground());
    setPalette(background);
    setAutoFillBackground(true);
    if (isPopup)
        setFocusPolicy(Qt::NoFocus);
    setGeometry(frame);

    view_ = new StreamView(guestWindowID, QRect(0, 0, frame.width(), frame.height()), this);
    badge_ = new StreamBadge(view_);
    badge_->setGeometry(StreamBadge::placement(frame.width()));
    badge_->raise();
    if (!isPopup)
        setFocusProxy(view_);
}

void StreamWindow::setFrameQuietly(const QRect& frame)
{
    // The position is recorded only when it changes, because an unchanged position brings no move
    // event that would clear it.
    if (frame.topLeft() != geometry().topLeft())
        ownMove_ = frame.topLeft();
    setGeometry(frame);
}

void StreamWindow::retire()
{
    // Reparenting with the same flags makes a popup top-level, so deleting its former parent does
    // not delete it too.
    if (parentWidget())
        setParent(nullptr, flagsFor(isPopup_));
    hide();
    if (view_) {
        view_->hide();
        view_->deleteLater();
    }
}

void StreamWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && canBecomeKey() && onActivated)
        onActivated();
}

void StreamWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

void StreamWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // A move onto the recorded point is consumed once. A move to any other point is reported, and
    // the recorded point stays.
    if (ownMove_ && *ownMove_ == event->pos()) {
        ownMove_.reset();
        return;
    }
    if (isVisible() && onMoved)
        onMoved();
}

void StreamWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (view_)
        view_->setGeometry(0, 0, width(), height());
    if (badge_)
        badge_->setGeometry(StreamBadge::placement(width()));
}

} // namespace amb
