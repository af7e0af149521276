#pragma once

#include "AmbCore/Json/IsoDate.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace amb {

// The session's sense of time: the uptime clock for spans that must not jump with the wall clock, the wall
// clock for deadlines and activity, and pauses on the main thread's event loop. Tests inject a virtual one.
class SessionClock {
public:
    using Uptime = std::chrono::steady_clock::time_point;

    virtual ~SessionClock() = default;

    virtual Uptime uptime() const = 0;
    virtual Timestamp now() const = 0;
    // Resumes the awaiting main-thread coroutine after `span`.
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds span) = 0;

    // The system's clocks and a single-shot Qt timer.
    static std::shared_ptr<SessionClock> system();
};

} // namespace amb
