/*
 * Collects the newest decoded frame of each stream under one mutex: reader threads `put`, the main
 * thread drains with `takeAll`, and `scheduled_` lets only the first put after a drain ask for a
 * wake-up. Frames leave the maps into locals declared before the guard, so they are destroyed
 * after the lock is released.
 */
#include "Ambrel/Windows/Frames/FrameSlots.h"

namespace amb {

bool FrameSlots::put(const DecodedFrame& frame)
{
    DecodedFrame replaced;
    std::lock_guard guard(lock_);
    const auto stream = frame.header.streamID;
    // An unmapped stream's frame is never stored, so a closed stream cannot refill its slot.
    if (!windowOf_.count(stream))
        return false;
    auto& slot = latest_[stream];
    // The frame it replaces is released after the lock, not under it.
    replaced = std::exchange(slot, frame);
    if (scheduled_)
        return false;
    scheduled_ = true;
    return true;
}

std::vector<std::pair<std::uint32_t, DecodedFrame>> FrameSlots::takeAll()
{
    std::map<std::uint32_t, DecodedFrame> taken;
    std::vector<std::pair<std::uint32_t, DecodedFrame>> pairs;
    std::lock_guard guard(lock_);
    // Cleared under the same lock as the swap: a racing put either lands in `taken` or returns
    // true and schedules the next drain.
    scheduled_ = false;
    taken.swap(latest_);
    for (auto& [stream, frame] : taken) {
        const auto window = windowOf_.find(stream);
        if (window != windowOf_.end())
            pairs.emplace_back(window->second, std::move(frame));
    }
    return pairs;
}

void FrameSlots::map(std::uint32_t streamID, std::uint32_t windowID)
{
    std::lock_guard guard(lock_);
    windowOf_[streamID] = windowID;
}

void FrameSlots::unmap(std::uint32_t streamID)
{
    DecodedFrame dropped;
    std::lock_guard guard(lock_);
    windowOf_.erase(streamID);
    if (const auto waiting = latest_.find(streamID); waiting != latest_.end()) {
        dropped = std::move(waiting->second);
        latest_.erase(waiting);
    }
}

} // namespace amb
