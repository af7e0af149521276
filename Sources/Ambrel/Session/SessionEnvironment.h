#pragma once

#include "AmbCore/Support/PollTimer.h"
#include "Ambrel/Session/SessionClock.h"
#include "Ambrel/Windows/WindowManager.h"

#include <chrono>
#include <memory>

namespace amb {

class Pasteboard;

// What the guest session needs of its surroundings; tests pass fakes and virtual clocks.
struct SessionEnvironment {
    std::shared_ptr<SessionClock> clock = SessionClock::system();
    // Makes the 30 s tick; the Qt timer by default.
    PollTimerFactory timers;
    // Required: the host windows of each new link.
    WindowManagerFactory windowManagers;
    // Required: the host's general pasteboard.
    std::shared_ptr<Pasteboard> pasteboard;
    // Every request of the session but an install waits this long for its reply.
    std::chrono::duration<double> requestTimeout = std::chrono::seconds(10);
};

} // namespace amb
