/*
 * Runs delayed callbacks on one thread in deadline order. after files the work under the mutex and
 * wakes the thread, which sleeps until the earliest deadline, removes that entry and runs it with
 * the lock released.
 */
#include "AmbStream/Transport/TimerQueue.h"

#include "AmbCore/Support/Log.h"

#include <algorithm>
#include <memory>
#include <pthread.h>

namespace amb {

TimerQueue& TimerQueue::shared()
{
    // Never destroyed: a reader thread may still end, and hand its connection over, while the process exits.
    static TimerQueue* const queue = std::make_unique<TimerQueue>().release();
    return *queue;
}

// thread_ is the last member, so the mutex, the condition variable and the map exist before run
// starts.
TimerQueue::TimerQueue() : thread_([this] { run(); }) {}

TimerQueue::~TimerQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void TimerQueue::after(std::chrono::milliseconds delay, std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        // Work with equal deadlines runs in the order it was added, because a multimap inserts
        // after equal keys.
        work_.emplace(deadlineAfter(delay), std::move(work));
    }
    wake_.notify_one();
}

void TimerQueue::run()
{
    pthread_setname_np(pthread_self(), "amb.timer");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (work_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto deadline = work_.begin()->first;
        if (std::chrono::steady_clock::now() < deadline) {
            // A later call to after with an earlier deadline wakes this wait, and the loop then
            // re-reads the front of the map.
            wake_.wait_until(lock, deadline);
            continue;
        }
        auto next = std::move(work_.begin()->second);
        work_.erase(work_.begin());
        lock.unlock();
        try {
            next();
        } catch (const std::exception& error) {
            Log("com.ambrel.stream", "connection").error("timer work failed: {}", error.what());
        }
        // Captured state, such as a connection's last reference, is destroyed here before the
        // queue's lock is taken again.
        next = nullptr;
        lock.lock();
    }
}

} // namespace amb
