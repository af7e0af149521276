/*
 * Implements host windows with Qt stream widgets. Each QtHostWindow holds its StreamWindow through
 * a QPointer, so every method checks that the widget still exists. Each one forwards the widget's
 * activation, move, input, scale and badge callbacks to its own handlers. The desktop keeps the
 * stacking order in `order_`: a window enters it when it is activated or ordered front and leaves
 * it when destroyed. A QuitWatch hides every stream window before the application quits.
 */
#include "Ambrel/Windows/QtHostDesktop.h"

#include "Ambrel/Windows/QtScreenSpace.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

#include <algorithm>

namespace amb {

// MARK: QtHostWindow

QtHostWindow::QtHostWindow(QtHostDesktop& desktop, const HostWindowSetup& setup, StreamWindow* parent)
    : desktop_(desktop), guestWindowID_(setup.guestWindowID), isPopup_(setup.popup)
{
    // The parent widget is given to Qt, so a popup hangs off its parent's stream window.
    window_ = new StreamWindow(setup.guestWindowID, setup.popup, QtScreenSpace::toQt(setup.frame), parent);
    window_->setWindowTitle(QString::fromStdString(setup.title));
    // Activation moves this window to the front of the desktop's order before the handler runs, so
    // the handler sees it as front-most.
    window_->onActivated = [this] {
        desktop_.toFront(this);
        if (onBecameKey)
            onBecameKey();
    };
    window_->onMoved = [this] {
        if (onMoved)
            onMoved();
    };
    // The view or badge may be absent; their callbacks are then not wired.
    if (StreamView* view = window_->view()) {
        view->onInput = setup.input;
        view->onBackingScaleChange = [this](double scale) {
            if (onBackingScaleChange)
                onBackingScaleChange(scale);
        };
    }
    if (StreamBadge* badge = window_->badge())
        badge->onClicked = [this](QPoint position) {
            if (desktop_.onBadgeClicked)
                desktop_.onBadgeClicked(position);
        };
}

QtHostWindow::~QtHostWindow()
{
    // Removed from the order first, so `order_` never keeps a pointer to a destroyed wrapper.
    desktop_.forget(this);
    if (window_) {
        // The widget outlives this object until the event loop deletes it: it must not call back.
        window_->onActivated = nullptr;
        window_->onMoved = nullptr;
        if (StreamView* view = window_->view()) {
            view->onInput = nullptr;
            view->onBackingScaleChange = nullptr;
            view->setOnDropFiles(nullptr);
        }
        if (StreamBadge* badge = window_->badge())
            badge->onClicked = nullptr;
        window_->hide();
        // Not deleted at once: the window may be inside one of its own event handlers.
        window_->deleteLater();
    }
}

HostRect QtHostWindow::frame() const
{
    return window_ ? QtScreenSpace::fromQt(window_->geometry()) : HostRect {};
}

void QtHostWindow::setFrame(const HostRect& frame)
{
    if (window_)
        window_->setFrameQuietly(QtScreenSpace::toQt(frame));
}

void QtHostWindow::setTitle(const std::string& title)
{
    if (window_)
        window_->setWindowTitle(QString::fromStdString(title));
}

bool QtHostWindow::isVisible() const
{
    return window_ && window_->isVisible();
}

void QtHostWindow::orderFront()
{
    if (!window_)
        return;
    // Qt reports no stacking across windows, so raising also moves this window to the front of
    // `order_`.
    window_->show();
    window_->raise();
    desktop_.toFront(this);
}

void QtHostWindow::makeKeyAndOrderFront()
{
    if (!window_)
        return;
    orderFront();
    // A window that cannot become key is still shown and raised but not activated. For one that
    // can, focus goes to the view so that keys reach the guest.
    if (!window_->canBecomeKey())
        return;
    window_->activateWindow();
    if (StreamView* view = window_->view())
        view->setFocus(Qt::ActiveWindowFocusReason);
}

void QtHostWindow::orderOut()
{
    if (window_)
        window_->hide();
}

void QtHostWindow::retire()
{
    if (window_)
        window_->retire();
}

double QtHostWindow::backingScale() const
{
    return window_ ? window_->devicePixelRatioF() : 1;
}

std::uint64_t QtHostWindow::nativeID() const
{
    // Qt's winId creates the native window when there is none yet; the result is 0 once the widget
    // is gone.
    return window_ ? std::uint64_t(window_->winId()) : 0;
}

bool QtHostWindow::isAbove() const
{
    if (!window_)
        return false;
    const QWindow* handle = window_->windowHandle();
    // Reads the flag from the same place `setAbove` writes it: the native window when it exists,
    // otherwise the widget.
    return (handle ? handle->flags() : window_->windowFlags()).testFlag(Qt::WindowStaysOnTopHint);
}

void QtHostWindow::setAbove(bool above)
{
    if (!window_)
        return;
    // Through the native window the flag changes in place (on X11 as _NET_WM_STATE_ABOVE); the widget's own
    // setter would hide the window to apply it.
    if (QWindow* handle = window_->windowHandle())
        handle->setFlag(Qt::WindowStaysOnTopHint, above);
    else
        window_->setWindowFlag(Qt::WindowStaysOnTopHint, above);
}

void QtHostWindow::showFrame(const PixelBufferRef& buffer, double contentScale)
{
    if (window_ && window_->view())
        window_->view()->show(buffer, contentScale);
}

std::uint64_t QtHostWindow::framesShown() const
{
    return window_ && window_->view() ? window_->view()->framesShown() : 0;
}

void QtHostWindow::setOnDropFiles(std::function<void(std::vector<std::filesystem::path>)> handler)
{
    if (!window_ || !window_->view())
        return;
    if (!handler) {
        window_->view()->setOnDropFiles(nullptr);
        return;
    }
    // Each URL becomes a path through its local file name; QUrl gives an empty string for a
    // non-local URL.
    window_->view()->setOnDropFiles([handler](const std::vector<QUrl>& urls) {
        std::vector<std::filesystem::path> files;
        for (const QUrl& url : urls)
            files.emplace_back(url.toLocalFile().toStdString());
        handler(std::move(files));
    });
}

// MARK: QtHostDesktop

// Qt refuses to quit while a visible window refuses its close, and a stream window refuses every close (its guest
// window decides). A quit of the application is not the user closing one window: it puts every stream window
// away first, so the quit goes on.
class QtHostDesktop::QuitWatch final : public QObject {
public:
    explicit QuitWatch(QtHostDesktop& desktop) : desktop_(desktop)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter on the application object sees events for every object, hence the check that
        // the quit is addressed to the application itself.
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
            desktop_.putAwayForQuit();
        // Returning false lets the quit go on once the windows are hidden.
        return false;
    }

private:
    QtHostDesktop& desktop_;
};

QtHostDesktop::QtHostDesktop()
{
    // With no application instance there is no quit watch.
    if (QCoreApplication::instance())
        quitWatch_ = std::make_unique<QuitWatch>(*this);
}

QtHostDesktop::~QtHostDesktop() = default;

void QtHostDesktop::putAwayForQuit()
{
    for (QtHostWindow* window : order_)
        window->orderOut();
}

std::unique_ptr<HostWindow> QtHostDesktop::makeWindow(const HostWindowSetup& setup)
{
    StreamWindow* parent = nullptr;
    // A parent that is missing or is not a Qt window gives no parent widget.
    if (auto* host = dynamic_cast<QtHostWindow*>(setup.parent))
        parent = host->widget();
    return std::make_unique<QtHostWindow>(*this, setup, parent);
}

std::vector<HostScreen> QtHostDesktop::screens() const
{
    return QtScreenSpace::screens();
}

std::vector<HostWindow*> QtHostDesktop::windowsFrontToBack() const
{
    return {order_.begin(), order_.end()};
}

HostWindow* QtHostDesktop::keyWindow() const
{
    // Qt's active window counts only when it is one of the tracked stream windows; any other
    // window gives none.
    const QWidget* active = QApplication::activeWindow();
    if (!active)
        return nullptr;
    for (QtHostWindow* window : order_)
        if (window->widget() == active)
            return window;
    return nullptr;
}

bool QtHostDesktop::isActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void QtHostDesktop::activate()
{
    // Nothing is done while any window of the application is active. Otherwise the front-most
    // visible non-popup window in `order_` is activated, or none when no such window exists.
    if (QApplication::activeWindow())
        return;
    for (QtHostWindow* window : order_)
        if (!window->isPopup() && window->isVisible()) {
            window->widget()->activateWindow();
            return;
        }
}

void QtHostDesktop::toFront(QtHostWindow* window)
{
    // Forgetting first keeps each window in the order only once: activating B in [A, B, C] gives
    // [B, A, C].
    forget(window);
    order_.insert(order_.begin(), window);
}

void QtHostDesktop::forget(QtHostWindow* window)
{
    order_.erase(std::remove(order_.begin(), order_.end(), window), order_.end());
}

} // namespace amb
