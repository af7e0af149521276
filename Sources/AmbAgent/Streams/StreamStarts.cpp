/*
 * Keeps a FIFO of starts for each stream id. A start may go on only while it is at the front of
 * its queue, and finish removes it and wakes the next. The cancel calls only set flags, which the
 * starts test themselves.
 */
#include "AmbAgent/Streams/StreamStarts.h"

#include "AmbQtCore/MainThread.h"

#include <algorithm>

namespace amb {

// When this is false, await_suspend stores the handle, and finish resumes it once the start
// reaches the front.
bool StreamStarts::Turn::await_ready() const noexcept
{
    const auto queue = starts_.queues_.find(start_->request.streamID);
    return queue != starts_.queues_.end() && !queue->second.empty() && queue->second.front() == start_;
}

std::shared_ptr<StreamStarts::Start> StreamStarts::enqueue(const StreamRequest& request, std::uint64_t generation)
{
    // The queue is created on the first start of the id.
    auto& queue = queues_[request.streamID];
    for (const auto& earlier : queue)
        earlier->cancelled = true;
    auto start = std::make_shared<Start>(Start{request, generation, false, {}});
    queue.push_back(start);
    return start;
}

void StreamStarts::finish(const std::shared_ptr<Start>& start)
{
    const auto found = queues_.find(start->request.streamID);
    if (found == queues_.end())
        return;
    auto& queue = found->second;
    const bool wasFirst = !queue.empty() && queue.front() == start;
    std::erase(queue, start);
    // An empty queue is removed so that queues_ holds only ids with pending starts.
    if (queue.empty()) {
        queues_.erase(found);
        return;
    }
    // A new front that has not awaited yet needs no wake-up: its await_ready already sees it at
    // the front. A post is used because finish runs from TurnEnd's destructor inside the finishing
    // coroutine.
    if (wasFirst && queue.front()->waiting) {
        // Resumed from the event loop, not from inside the finishing coroutine.
        const auto next = std::exchange(queue.front()->waiting, {});
        MainThread::post([next] { next.resume(); });
    }
}

void StreamStarts::cancel(std::uint32_t streamID)
{
    if (const auto found = queues_.find(streamID); found != queues_.end())
        for (const auto& start : found->second)
            start->cancelled = true;
}

void StreamStarts::cancelAll()
{
    for (const auto& [id, queue] : queues_)
        for (const auto& start : queue)
            start->cancelled = true;
}

void StreamStarts::cancelWindow(std::uint32_t windowID)
{
    for (const auto& [id, queue] : queues_)
        for (const auto& start : queue)
            if (start->request.windowID == windowID)
                start->cancelled = true;
}

void StreamStarts::cancelGeneration(std::uint32_t streamID, std::uint64_t generation)
{
    if (const auto found = queues_.find(streamID); found != queues_.end())
        for (const auto& start : found->second)
            if (start->generation == generation)
                start->cancelled = true;
}

} // namespace amb
