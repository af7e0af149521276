#pragma once

#include <chrono>
#include <coroutine>
#include <memory>

class QObject;

namespace amb {

// What `co_await sleepFor(span)` waits on: the awaiting coroutine resumes after `span` from the event loop of the
// thread that awaits, even for a span of zero. Destroying the suspended coroutine cancels the wait.
class SleepFor {
public:
    explicit SleepFor(std::chrono::milliseconds span);
    ~SleepFor();
    // Moved only before it is awaited (g++ moves the operand of `co_await` into the frame).
    SleepFor(SleepFor&&) noexcept;
    SleepFor& operator=(SleepFor&&) = delete;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting);
    void await_resume() const noexcept {}

private:
    std::chrono::milliseconds span_;
    // The timer's context: going with the coroutine's frame, it takes the pending resumption along.
    std::unique_ptr<QObject> pending_;
};

inline SleepFor sleepFor(std::chrono::milliseconds span)
{
    return SleepFor(span);
}

} // namespace amb
