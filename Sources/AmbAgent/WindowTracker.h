#pragma once

#include "AmbAgent/LockedWindowCache.h"
#include "AmbAgent/ServerWindowList.h"
#include "AmbAgent/WindowDiffer.h"
#include "AmbAgent/WindowPoll.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace amb {

// The window poll: lists every guest window, refreshes the input path's cache, and turns the changes into
// window events, leaving out the menus that a menu press of the host opens. Runs on the main thread.
class WindowTracker : public WindowPoll {
public:
    using Clock = std::chrono::steady_clock;

    // Who else reacts to window changes. `resized` and `closed` run as main-thread tasks after the poll;
    // `restored` and `created` run during it.
    struct Reactions {
        std::function<void(const GuestWindow&)> resized;
        std::function<void(std::uint32_t windowID)> closed;
        std::function<void(std::uint32_t windowID)> restored;
        std::function<void(const GuestWindow&)> created;
    };

    WindowTracker(std::shared_ptr<ServerWindowList> windows, std::shared_ptr<LockedWindowCache> cache,
                  Reactions reactions, MenuDeadlines menuDeadlines,
                  std::function<Clock::time_point()> now = [] { return Clock::now(); });

    // The events to post. A window list that could not be read skips the poll: the windows it would
    // otherwise report closed are still there.
    std::vector<WindowEvent> poll() override;
    void readMenuDeadlinesFrom(MenuDeadlines deadlines) override { menuDeadlines_ = std::move(deadlines); }

private:
    bool passesMenuFilter(const WindowEvent& event, const std::map<std::int32_t, Clock::time_point>& deadlines,
                          Clock::time_point now);

    const std::shared_ptr<ServerWindowList> windows_;
    const std::shared_ptr<LockedWindowCache> cache_;
    const Reactions reactions_;
    MenuDeadlines menuDeadlines_;
    const std::function<Clock::time_point()> now_;
    WindowDiffer differ_;
    std::set<std::uint32_t> hiddenMenus_;
};

} // namespace amb
