#pragma once

#include "AmbCore/Support/Deadline.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace amb {


// The process-wide queue for delayed work of the transport (request, handshake and link-wait time-outs).
// One thread, started on first use and kept until the process ends; work runs in deadline order, never with a lock of the caller held.
// Work must not block for long: it delays every later deadline.
class TimerQueue {
public:
    static TimerQueue& shared();

    // `delay` is bounded like every time-out.
    void after(std::chrono::milliseconds delay, std::function<void()> work);

    TimerQueue();
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> work_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace amb
