#pragma once

#include "AmbCore/Wire/WindowEvent.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace amb {

// One look at the guest's windows: the changes since the last look, as window events. Called on the main
// thread four times a second.
class WindowPoll {
public:
    virtual ~WindowPoll() = default;

    // Per process, the time until which its new menu windows are hidden.
    using MenuDeadlines = std::function<std::map<std::int32_t, std::chrono::steady_clock::time_point>()>;

    virtual std::vector<WindowEvent> poll() = 0;
    // Where the poll reads the menu deadlines that a menu press sets; before the first poll.
    virtual void readMenuDeadlinesFrom(MenuDeadlines) {}
};

} // namespace amb
