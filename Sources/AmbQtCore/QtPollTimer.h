#pragma once

#include "AmbCore/Support/PollTimer.h"

#include <QTimer>

#include <functional>
#include <memory>

namespace amb {

// Poll timers on the Qt event loop of the calling (main) thread. QtCore only, so a program without widgets can
// use it.
class QtPollTimer final : public PollTimer {
public:
    QtPollTimer(double seconds, std::function<void()> tick);

    static PollTimerFactory factory();

private:
    QTimer timer_;
};

} // namespace amb
