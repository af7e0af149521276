/*
 * Runs posted jobs on a fixed pool of threads that share one State: a mutex-guarded queue, a
 * condition variable and a stopping flag. post appends a job and wakes one worker. Each worker
 * pops from the front and runs the job without the lock. The destructor sets stopping, empties the
 * queue and joins the threads.
 */
#include "AmbStream/Pipeline/EncodeWorkers.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace amb {

// Shared with the threads, so a worker that outlives the pool (destroyed from its own job) still finds it.
struct EncodeWorkers::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
};

EncodeWorkers::EncodeWorkers(std::size_t count) : state_(std::make_shared<State>())
{
    // A count of 0 still starts one thread.
    for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i)
        threads_.emplace_back([state = state_] { run(state); });
}

EncodeWorkers::~EncodeWorkers()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        // Queued jobs are taken out under the lock but destroyed after it, so whatever they
        // capture is released while the mutex is free.
        dropped.swap(state_->jobs);
    }
    state_->wake.notify_all();
    dropped.clear();
    for (auto& thread : threads_) {
        // A thread cannot join itself (std::thread throws), so a pool destroyed from its own job
        // detaches that worker. The worker then sees stopping and returns.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

std::size_t EncodeWorkers::defaultCount()
{
    // hardware_concurrency may report 0, which clamps to 1; 12 threads give 6, clamped to 4.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
}

void EncodeWorkers::post(std::function<void()> job)
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping)
            return;
        state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
}

void EncodeWorkers::run(const std::shared_ptr<State>& state)
{
    pthread_setname_np(pthread_self(), "amb.encode");
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
            // Stopping wins over queued work.
            if (state->stopping)
                return;
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        job();
    }
}

} // namespace amb
