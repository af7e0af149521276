/*
 * Runs queued work on one thread. async appends to the deque under the mutex and wakes the thread.
 * sync wraps the work so that a promise carries its completion or exception back to the waiting
 * caller. The destructor sets stopping_ and joins once the deque is drained.
 */
#include "AmbCore/Support/SerialQueue.h"

#include "AmbCore/Support/Log.h"

#include <exception>
#include <future>
#include <pthread.h>

namespace amb {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), thread_([this] { run(); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work)
{
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void SerialQueue::run()
{
    // Linux thread names hold at most 15 characters.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            // The thread leaves only when it is stopping and nothing is queued, so work queued
            // before destruction still runs.
            if (work_.empty())
                return;
            next = std::move(work_.front());
            work_.pop_front();
        }
        try {
            next();
        } catch (const std::exception& error) {
            Log("com.ambrel.core", "queue").error("{}: uncaught error: {}", label_, error.what());
        } catch (...) {
            Log("com.ambrel.core", "queue").error("{}: uncaught error", label_);
        }
    }
}

} // namespace amb
