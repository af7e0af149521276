#pragma once

#include "AmbAgent/AXSupport.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace amb {

// Brings a just opened app to the front once it shows a window: a starting app has none yet, so the request
// is repeated until the app takes it, ends, or the time is up. Runs on the main thread; the blocking
// requests go to a worker.
struct WindowActivation {
    std::chrono::milliseconds interval {250};
    std::chrono::milliseconds settle {300};
    std::chrono::milliseconds giveUpAfter {std::chrono::seconds(30)};

    QCoro::Task<void> run(std::shared_ptr<AX> ax, std::int32_t pid, std::function<bool()> stillRunning) const;
};

} // namespace amb
