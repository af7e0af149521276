#pragma once

#include <functional>
#include <memory>

namespace amb {

// A repeating timer on the main thread's event loop; destroying it stops it.
class PollTimer {
public:
    virtual ~PollTimer() = default;
};
// Makes a timer that calls `tick` every `seconds` on the main thread, also while menus are open.
using PollTimerFactory = std::function<std::unique_ptr<PollTimer>(double seconds, std::function<void()> tick)>;

} // namespace amb
