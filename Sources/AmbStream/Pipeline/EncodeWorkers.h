#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace amb {

// A small fixed set of threads ("amb.encode") that run the streams' encode jobs first in, first out, so that
// one slow or large window does not hold back the others and the capture thread only grabs. Each sender keeps
// at most one job queued or running (see StreamSender), which keeps its frames in order.
// Destruction lets running jobs end and drops queued ones; it may happen on one of the workers (a job that
// releases the last owner), which then ends after that job.
class EncodeWorkers {
public:
    explicit EncodeWorkers(std::size_t count = defaultCount());
    ~EncodeWorkers();
    EncodeWorkers(const EncodeWorkers&) = delete;
    EncodeWorkers& operator=(const EncodeWorkers&) = delete;

    // Queues a job and returns at once; a job must not throw.
    void post(std::function<void()> job);
    std::size_t count() const { return threads_.size(); }

    // Half the hardware threads, 1 to 4: the encoders themselves also slice each picture over threads.
    static std::size_t defaultCount();

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    const std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
};

} // namespace amb
