/*
 * Wraps a repeating QTimer as a PollTimer, and hands out a factory that builds one per request,
 * each ticking on the event loop of the thread that made it.
 */
#include "AmbQtCore/QtPollTimer.h"

#include <chrono>
#include <algorithm>
#include <cmath>

namespace amb {

QtPollTimer::QtPollTimer(double seconds, std::function<void()> tick)
{
    timer_.setTimerType(Qt::PreciseTimer);
    // Fractions of a millisecond are cut off: 0.25 s gives 250 ms, and 0.0004 s gives 0.
    timer_.setInterval(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
    QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(tick));
    timer_.start();
}

PollTimerFactory QtPollTimer::factory()
{
    return [](double seconds, std::function<void()> tick) -> std::unique_ptr<PollTimer> {
        return std::make_unique<QtPollTimer>(seconds, std::move(tick));
    };
}

} // namespace amb
