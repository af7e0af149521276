/*
 * Builds both tables from a window poll and answers lookups from them under one mutex. The origin
 * table serves every listed window. The stack holds only on-screen windows, in ascending zIndex
 * order. The hit test walks the stack from its start and returns the first match.
 */
#include "AmbAgent/LockedWindowCache.h"

#include "AmbAgent/RectContains.h"
#include <algorithm>

namespace amb {

void LockedWindowCache::replace(const std::vector<GuestWindow>& windows)
{
    // Built outside the lock so readers never wait on the build; on a duplicate window ID, emplace
    // keeps the first entry.
    std::map<std::uint32_t, Entry> entries;
    std::vector<const GuestWindow*> onScreen;
    for (const auto& window : windows) {
        entries.emplace(window.windowID, Entry {{window.frame.x, window.frame.y}, window.pid});
        if (window.isOnScreen)
            onScreen.push_back(&window);
    }
    // Stable, so windows with equal zIndex keep the poll's order.
    std::stable_sort(onScreen.begin(), onScreen.end(),
                     [](const GuestWindow* a, const GuestWindow* b) { return a->zIndex < b->zIndex; });
    std::vector<Stacked> stack;
    stack.reserve(onScreen.size());
    for (const auto* window : onScreen)
        stack.push_back({window->windowID, window->pid, window->frame, window->layer});

    // Both swaps happen under one lock, so a reader never sees a new origin table with an old
    // stack.
    std::lock_guard guard(lock_);
    windows_.swap(entries);
    stack_.swap(stack);
}

std::optional<LockedWindowCache::Entry> LockedWindowCache::entry(std::uint32_t windowID)
{
    std::lock_guard guard(lock_);
    const auto found = windows_.find(windowID);
    return found == windows_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<LockedWindowCache::Hit> LockedWindowCache::topmost(Point point, std::int32_t pid)
{
    std::lock_guard guard(lock_);
    for (const auto& entry : stack_) {
        if (entry.pid != pid)
            continue;
        // Edges follow rectContains, so a point on a shared border hits only the window whose left
        // or top edge it lies on.
        if (rectContains(entry.frame, point.x, point.y))
            return Hit {entry.id, {entry.frame.x, entry.frame.y}};
    }
    return std::nullopt;
}

void LockedWindowCache::updateFrame(std::uint32_t windowID, WireRect frame)
{
    std::lock_guard guard(lock_);
    // Unknown IDs are ignored; only the origin moves, and the stack keeps its frames until the
    // next replace.
    if (const auto found = windows_.find(windowID); found != windows_.end())
        found->second.origin = {frame.x, frame.y};
}

} // namespace amb
