/*
 * Diffs each new window list against the one kept from the previous call and reports the changes,
 * keyed by window id. The new list is gathered into `next` and replaces `last_` only at the end,
 * so lookups during the pass still see the previous poll. `announced_` gates everything: a window
 * produces no events until it is seen on screen, and `closed` is only reported for an announced
 * id.
 */
#include "AmbAgent/WindowDiffer.h"

namespace amb {

std::vector<WindowEvent> WindowDiffer::update(const std::vector<GuestWindow>& windows)
{
    using Kind = WindowEvent::Kind;
    std::vector<WindowEvent> events;
    std::map<std::uint32_t, GuestWindow> next;
    for (const auto& window : windows)
        next.emplace(window.windowID, window);

    for (const auto& w : windows) {
        const auto previous = last_.find(w.windowID);
        // The display server hands a gone client's window ids to the next client: a window of another process
        // under a known id replaced the old one between two polls.
        if (previous != last_.end() && previous->second.pid != w.pid && announced_.erase(w.windowID))
            events.push_back({Kind::closed, previous->second});
        // An unannounced window, including one just closed above for a reused id, is reported only
        // once it is on screen, and none of the change checks below run for it until then.
        if (!announced_.count(w.windowID)) {
            if (w.isOnScreen) {
                announced_.insert(w.windowID);
                events.push_back({Kind::created, w});
            }
            continue;
        }
        if (previous == last_.end())
            continue;
        const GuestWindow& p = previous->second;
        // Going off screen reports only `minimized`; any other change in the same poll goes
        // unreported.
        if (p.isOnScreen && !w.isOnScreen) {
            events.push_back({Kind::minimized, w});
            continue;
        }
        if (!p.isOnScreen && w.isOnScreen)
            events.push_back({Kind::restored, w});
        // A size change wins over a move, so a frame that both moved and resized yields only
        // `resized`.
        if (w.frame.width != p.frame.width || w.frame.height != p.frame.height)
            events.push_back({Kind::resized, w});
        else if (w.frame.x != p.frame.x || w.frame.y != p.frame.y)
            events.push_back({Kind::moved, w});
        if (w.title != p.title)
            events.push_back({Kind::titleChanged, w});
        if (!p.isFocused && w.isFocused)
            events.push_back({Kind::focused, w});
    }

    for (const auto& [id, p] : last_)
        if (!next.count(id) && announced_.erase(id))
            events.push_back({Kind::closed, p});
    last_ = std::move(next);
    return events;
}

} // namespace amb
