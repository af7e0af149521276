/*
 * Runs one window poll: it reads the full window list, refreshes the shared cache, diffs the list
 * against the previous poll, and drops menu windows that open while their process has a pending
 * menu deadline. Events that pass the filter go to the reactions and are returned. `hiddenMenus_`
 * persists across polls, so every later event of a hidden menu is dropped up to and including its
 * closing.
 */
#include "AmbAgent/WindowTracker.h"

#include "AmbCore/Model/WindowLayer.h"
#include "AmbQtCore/MainThread.h"

namespace amb {

WindowTracker::WindowTracker(std::shared_ptr<ServerWindowList> windows, std::shared_ptr<LockedWindowCache> cache,
                             Reactions reactions, MenuDeadlines menuDeadlines,
                             std::function<Clock::time_point()> now)
    : windows_(std::move(windows)),
      cache_(std::move(cache)),
      reactions_(std::move(reactions)),
      menuDeadlines_(std::move(menuDeadlines)),
      now_(std::move(now))
{
}

std::vector<WindowEvent> WindowTracker::poll()
{
    const auto list = windows_->read(WindowQuery {}, true);
    // An unreadable list returns before the cache or differ is touched, so the next good poll
    // diffs against the last good list.
    if (!list)
        return {};
    cache_->replace(*list);
    const auto now = now_();
    // Without a deadline source, no menu is ever hidden.
    const auto deadlines = menuDeadlines_ ? menuDeadlines_() : std::map<std::int32_t, Clock::time_point> {};

    std::vector<WindowEvent> kept;
    for (auto& event : differ_.update(*list)) {
        if (!passesMenuFilter(event, deadlines, now))
            continue;
        switch (event.kind) {
        case WindowEvent::Kind::resized:
            if (reactions_.resized)
                MainThread::post([resized = reactions_.resized, window = event.window] { resized(window); });
            break;
        case WindowEvent::Kind::closed:
            if (reactions_.closed)
                MainThread::post([closed = reactions_.closed, id = event.window.windowID] { closed(id); });
            break;
        case WindowEvent::Kind::restored:
            if (reactions_.restored)
                reactions_.restored(event.window.windowID);
            break;
        case WindowEvent::Kind::created:
            if (reactions_.created)
                reactions_.created(event.window);
            break;
        default:
            break;
        }
        kept.push_back(std::move(event));
    }
    return kept;
}

bool WindowTracker::passesMenuFilter(const WindowEvent& event,
                                     const std::map<std::int32_t, Clock::time_point>& deadlines, Clock::time_point now)
{
    const GuestWindow& w = event.window;
    if (event.kind == WindowEvent::Kind::created && w.layer == WindowLayer::menu) {
        const auto deadline = deadlines.find(w.pid);
        // A deadline that has passed or equals now lets the menu through. Example: with a deadline
        // of now + 100 ms, a menu created now is hidden, and its later moves and title changes are
        // dropped too.
        if (deadline != deadlines.end() && deadline->second > now) {
            hiddenMenus_.insert(w.windowID);
            return false;
        }
    }
    if (!hiddenMenus_.count(w.windowID))
        return true;
    // The closing event is dropped as well, and only then is the id forgotten, so a later window
    // that reuses the id is judged afresh.
    if (event.kind == WindowEvent::Kind::closed)
        hiddenMenus_.erase(w.windowID);
    return false;
}

} // namespace amb
