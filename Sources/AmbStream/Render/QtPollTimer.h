#pragma once

#include "AmbStream/Clipboard/ClipboardSync.h"

#include <QTimer>

#include <memory>

namespace amb {

// Poll timers on the Qt event loop of the calling (main) thread. Header-only and QtCore-only, so a headless
// agent can use it without the widget target.
class QtPollTimer final : public PollTimer {
public:
    QtPollTimer(double seconds, std::function<void()> tick)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(tick));
        timer_.start();
    }

    static PollTimerFactory factory()
    {
        return [](double seconds, std::function<void()> tick) -> std::unique_ptr<PollTimer> {
            return std::make_unique<QtPollTimer>(seconds, std::move(tick));
        };
    }

private:
    QTimer timer_;
};

} // namespace amb
