#include "Ambrel/UI/FirstFrame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace amb {

namespace {

// Lives on the window, so it goes with it.
class FirstFrameWatch final : public QObject {
public:
    FirstFrameWatch(QWidget& window, std::function<void()> work, std::chrono::milliseconds latest)
        : QObject(&window), window_(window.windowHandle()), work_(std::move(work))
    {
        if (window_)
            window_->installEventFilter(this);
        QTimer::singleShot(latest, this, [this] { fire(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The expose event draws the window before it returns: what is posted now runs after that frame.
        if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed())
            QTimer::singleShot(0, this, [this] { fire(); });
        return false;
    }

private:
    void fire()
    {
        if (!work_)
            return;
        if (window_)
            window_->removeEventFilter(this);
        const auto work = std::move(work_);
        work_ = nullptr;
        deleteLater();
        work();
    }

    QPointer<QWindow> window_;
    std::function<void()> work_;
};

} // namespace

void afterFirstFrame(QWidget& window, std::function<void()> work, std::chrono::milliseconds latest)
{
    new FirstFrameWatch(window, std::move(work), latest);
}

} // namespace amb
