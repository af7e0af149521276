#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace amb {

// One worker thread, named after the label, running submitted work first in, first out.
// Destruction runs the work already queued, then joins; work must not destroy its own queue.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    // Queues work and returns at once.
    void async(std::function<void()> work);
    // Queues work and waits until it has run; exceptions it throws reach the caller.
    // Calling it from the queue's own thread would deadlock, so it runs the work inline there.
    void sync(const std::function<void()>& work);

    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    const std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace amb
