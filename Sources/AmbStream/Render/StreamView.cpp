/*
 * Implements the mirror widget. show keeps a reference to the decoded buffer and its scale, and
 * paintEvent draws it at its point size from the top-left, blackening the rest. Each mouse, wheel
 * and key handler builds an InputMapper::HostEvent that deliver maps against the view height and
 * hands to onInput. Click counts, the Caps Lock toggle and modifier flags persist between events,
 * so the press, drag and release of one gesture carry matching values. Drops reach onDropFiles_
 * only as local file URLs.
 */
#include "AmbStream/Render/StreamView.h"

#include "AmbStream/Render/QtKeys.h"
#include "AmbCore/Wire/KeyCodes.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>

#include <cmath>

namespace amb {

namespace {

using EventType = InputMapper::EventType;

void checkMainThread()
{
    // Asserts only in debug builds.
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
}

std::int64_t buttonNumber(Qt::MouseButton button)
{
    // Wire numbering: left 0, right 1, middle 2, and every other button 3.
    switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    default: return 3;
    }
}

EventType pressType(Qt::MouseButton button, bool down)
{
    switch (button) {
    case Qt::LeftButton: return down ? EventType::leftMouseDown : EventType::leftMouseUp;
    case Qt::RightButton: return down ? EventType::rightMouseDown : EventType::rightMouseUp;
    default: return down ? EventType::otherMouseDown : EventType::otherMouseUp;
    }
}

// The button a drag follows: left before right before the others.
Qt::MouseButton dragButton(Qt::MouseButtons buttons)
{
    if (buttons.testFlag(Qt::LeftButton))
        return Qt::LeftButton;
    if (buttons.testFlag(Qt::RightButton))
        return Qt::RightButton;
    // Scans the remaining bits upward, so bit 2, the middle button, comes first and the lowest bit
    // wins among extra buttons.
    for (unsigned bit = 2; bit < 32; ++bit)
        if (buttons.testFlag(Qt::MouseButton(1u << bit)))
            return Qt::MouseButton(1u << bit);
    return Qt::NoButton;
}

std::vector<QUrl> fileUrls(const QMimeData* mime)
{
    std::vector<QUrl> urls;
    // Null data or data without URLs gives an empty list; remote URLs are skipped, so a drag of
    // only links is refused.
    if (!mime || !mime->hasUrls())
        return urls;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            urls.push_back(url);
    return urls;
}

} // namespace

StreamView::StreamView(std::uint32_t windowID, const QRect& frame, QWidget* parent)
    : QWidget(parent), mapper_(windowID)
{
    setGeometry(frame);
    // paintEvent covers every pixel, with the frame or with black, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMouseTracking(true); // moves arrive without a pressed button, also when the app is not active
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(false);
}

double StreamView::sanitizedScale(double scale)
{
    // Example: NaN gives 1, 0.1 gives 0.25, 10 gives 8.
    if (!std::isfinite(scale))
        return 1;
    return std::min(std::max(scale, 0.25), 8.0);
}

void StreamView::show(const PixelBufferRef& buffer, double contentScale)
{
    checkMainThread();
    if (!buffer)
        return;
    const double scale = sanitizedScale(contentScale);
    displayed_ = buffer;
    contentPixelsPerPoint_ = scale;
    // Example: a 2880×1800 buffer at scale 2 covers 1440×900 points.
    contentPointSize_ = {buffer->width() / scale, buffer->height() / scale};
    framesShown_ += 1;
    // Only schedules a repaint; a later show before it replaces the buffer.
    update();
}

void StreamView::setOnDropFiles(std::function<void(const std::vector<QUrl>&)> handler)
{
    onDropFiles_ = std::move(handler);
    setAcceptDrops(bool(onDropFiles_));
}

void StreamView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRectF covered;
    if (displayed_) {
        // Wraps the decoded pixels without copying; the X byte of BGRX/BGRA is ignored.
        QImage image(displayed_->baseAddress(), displayed_->width(), displayed_->height(),
                     qsizetype(displayed_->bytesPerRow()), QImage::Format_RGB32);
        // The pixel ratio makes drawImage lay the buffer out in points: 2880 pixels at ratio 2
        // span 1440 points.
        image.setDevicePixelRatio(contentPixelsPerPoint_);
        painter.drawImage(QPointF(0, 0), image);
        covered = QRectF(0, 0, contentPointSize_.width, contentPointSize_.height);
    }
    const QRectF all = rect();
    // A band right of the frame at full height, then one below it up to its right edge. Without a
    // frame, covered is empty at 0,0, so the first band blackens the whole view.
    painter.fillRect(QRectF(covered.right(), 0, all.width() - covered.right(), all.height()), Qt::black);
    painter.fillRect(QRectF(0, covered.bottom(), covered.right(), all.height() - covered.bottom()), Qt::black);
}

bool StreamView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Every combination belongs to the guest while the view has focus: host shortcuts (Ctrl+Q, Alt+F4 …)
        // do not fire.
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Ctrl, Alt or Meta combinations are claimed; plain and Shift keys take the normal
        // path.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            event->accept();
            return true;
        }
        break;
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    case QEvent::DevicePixelRatioChange:
#endif
    case QEvent::ScreenChangeInternal:
        update();
        // Reports the window's pixel ratio, not the content scale of the frame.
        if (onBackingScaleChange && window())
            onBackingScaleChange(window()->devicePixelRatioF());
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void StreamView::deliver(const InputMapper::HostEvent& event)
{
    checkMainThread();
    // Events the mapper turns into nothing are dropped, as is every event while onInput is unset.
    const auto mapped = mapper_.map(event, InputMapper::View{double(height()), true});
    if (mapped && onInput)
        onInput(*mapped);
}

std::int64_t StreamView::clickCountFor(QMouseEvent* event)
{
    // A press continues the series only for the same button, within the double-click interval and
    // nearer than the drag distance to the previous press. Example: a third quick left press on
    // the spot gives 3; a right press then restarts at 1.
    const bool again = lastPress_.isValid() && lastPressButton_ == event->button() &&
                       lastPress_.elapsed() <= QApplication::doubleClickInterval() &&
                       (event->position() - lastPressPosition_).manhattanLength() < QApplication::startDragDistance();
    clickCount_ = again ? clickCount_ + 1 : 1;
    lastPress_.start();
    lastPressPosition_ = event->position();
    lastPressButton_ = event->button();
    return clickCount_;
}

void StreamView::mousePressEvent(QMouseEvent* event)
{
    // Focus makes later keys, and the shortcut capture in event, go to the guest.
    setFocus(Qt::MouseFocusReason);
    InputMapper::HostEvent host;
    host.type = pressType(event->button(), true);
    host.x = event->position().x();
    host.y = event->position().y();
    host.buttonNumber = buttonNumber(event->button());
    host.clickCount = clickCountFor(event);
    host.modifierFlags = flagsOf(event->modifiers());
    deliver(host);
    event->accept();
}

void StreamView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt reports the second press of a double click here; it is a press like any other.
    mousePressEvent(event);
}

void StreamView::mouseReleaseEvent(QMouseEvent* event)
{
    InputMapper::HostEvent host;
    host.type = pressType(event->button(), false);
    host.x = event->position().x();
    host.y = event->position().y();
    host.buttonNumber = buttonNumber(event->button());
    // A release repeats its press's count, since clickCountFor runs only on presses.
    host.clickCount = clickCount_;
    host.modifierFlags = flagsOf(event->modifiers());
    deliver(host);
    event->accept();
}

void StreamView::mouseMoveEvent(QMouseEvent* event)
{
    InputMapper::HostEvent host;
    const Qt::MouseButton button = dragButton(event->buttons());
    switch (button) {
    case Qt::NoButton: host.type = EventType::mouseMoved; break;
    case Qt::LeftButton: host.type = EventType::leftMouseDragged; break;
    case Qt::RightButton: host.type = EventType::rightMouseDragged; break;
    default: host.type = EventType::otherMouseDragged; break;
    }
    host.x = event->position().x();
    host.y = event->position().y();
    // Moves without a button carry button 0 and count 0; drags carry the dragged button and the
    // last press's count.
    host.buttonNumber = button == Qt::NoButton ? 0 : buttonNumber(button);
    host.clickCount = button == Qt::NoButton ? 0 : clickCount_;
    host.modifierFlags = flagsOf(event->modifiers());
    deliver(host);
    event->accept();
}

void StreamView::wheelEvent(QWheelEvent* event)
{
    InputMapper::HostEvent host;
    host.type = EventType::scrollWheel;
    host.x = event->position().x();
    host.y = event->position().y();
    host.modifierFlags = flagsOf(event->modifiers());
    // Pixel deltas, when the device gives them, go unchanged as precise deltas; only otherwise are
    // angles converted.
    if (!event->pixelDelta().isNull()) {
        host.hasPreciseScrollingDeltas = true;
        host.scrollingDeltaX = event->pixelDelta().x();
        host.scrollingDeltaY = event->pixelDelta().y();
    } else {
        // One notch is 120 eighths of a degree: one line.
        host.scrollingDeltaX = event->angleDelta().x() / 120.0;
        // Example: two notches, angleDelta 240, give 2.0 lines.
        host.scrollingDeltaY = event->angleDelta().y() / 120.0;
    }
    deliver(host);
    event->accept();
}

std::uint32_t StreamView::flagsOf(Qt::KeyboardModifiers modifiers) const
{
    // The Caps Lock bit comes from this view's toggle, since Qt's modifiers carry no lock state.
    return QtKeys::wireFlags(modifiers) | (capsLocked_ ? keys::ModifierFlag::capsLock : 0);
}

void StreamView::key(QKeyEvent* event, bool press)
{
    // Accepted even when unmapped, so unknown keys do not propagate to parent widgets.
    event->accept();
    const auto code = QtKeys::wireKeyCode(event->key(), event->modifiers());
    if (!code)
        return;
    InputMapper::HostEvent host;
    host.keyCode = *code;
    host.type = press ? EventType::keyDown : EventType::keyUp;
    const auto modifier = keys::modifierFlagOfKey(*code);
    if (modifier == keys::ModifierFlag::capsLock) {
        // Caps Lock is a lock: each press toggles it, the release changes nothing.
        if (!press || event->isAutoRepeat())
            return;
        capsLocked_ = !capsLocked_;
    }
    std::uint32_t flags = flagsOf(event->modifiers());
    if (modifier) {
        // A modifier key changes the flags: they say what holds after it.
        host.type = EventType::flagsChanged;
        // Other modifier keys set or clear their own bit; Caps Lock's bit already follows the
        // toggle through flagsOf. Example: pressing Shift alone sends flagsChanged with only the
        // shift bit.
        if (*modifier != keys::ModifierFlag::capsLock)
            flags = press ? flags | *modifier : flags & ~*modifier;
    }
    host.modifierFlags = flags;
    deliver(host);
}

void StreamView::keyPressEvent(QKeyEvent* event)
{
    key(event, true);
}

void StreamView::keyReleaseEvent(QKeyEvent* event)
{
    key(event, false);
}

void StreamView::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag with no local files, or while no handler is set, is refused at entry, so no drop
    // follows.
    if (onDropFiles_ && !fileUrls(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void StreamView::dropEvent(QDropEvent* event)
{
    const auto urls = fileUrls(event->mimeData());
    // Checked again, as the handler may have been cleared since the drag entered.
    if (!onDropFiles_ || urls.empty()) {
        event->ignore();
        return;
    }
    onDropFiles_(urls);
    event->acceptProposedAction();
}

} // namespace amb
