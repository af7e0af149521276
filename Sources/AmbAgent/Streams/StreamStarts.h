#pragma once

#include "AmbCore/Wire/StreamRequest.h"

#include <coroutine>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

namespace amb {

// The starts of each stream id in the order they came, of which only the first runs: a later start of the same
// id waits its turn, so two captures of one id are never being started at once. A newer start, a stop or a
// closed window marks a start cancelled; it then ends without leaving a stream behind. Main thread only.
class StreamStarts {
public:
    struct Start {
        StreamRequest request;
        std::uint64_t generation = 0;
        bool cancelled = false;
        std::coroutine_handle<> waiting;
    };

    // Resumes the coroutine once its start is the first of its id.
    class Turn {
    public:
        Turn(StreamStarts& starts, std::shared_ptr<Start> start) : starts_(starts), start_(std::move(start)) {}
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiting) noexcept { start_->waiting = waiting; }
        void await_resume() const noexcept {}

    private:
        StreamStarts& starts_;
        std::shared_ptr<Start> start_;
    };

    // Queues a start behind those of its id and marks them cancelled: the newest request wins.
    std::shared_ptr<Start> enqueue(const StreamRequest& request, std::uint64_t generation);
    Turn turn(const std::shared_ptr<Start>& start) { return Turn(*this, start); }
    // Removes the start; the next start of its id, if any, resumes from the event loop.
    void finish(const std::shared_ptr<Start>& start);

    void cancel(std::uint32_t streamID);
    void cancelAll();
    void cancelWindow(std::uint32_t windowID);
    void cancelGeneration(std::uint32_t streamID, std::uint64_t generation);

private:
    std::map<std::uint32_t, std::deque<std::shared_ptr<Start>>> queues_;
};

} // namespace amb
