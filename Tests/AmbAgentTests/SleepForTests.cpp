#include "Support/Agent/AgentTestSupport.h"

#include "AmbQtCore/SleepFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace amb {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

QCoro::Task<void> sleepThenMark(std::chrono::milliseconds span, std::shared_ptr<std::optional<Clock::time_point>> woke)
{
    co_await sleepFor(span);
    *woke = Clock::now();
}

// A sleep resumes from the event loop, never inside the call that starts it, and not before its span; a zero span
// still lets the loop run first.
TEST(SleepForTest, ResumesFromTheEventLoopAfterItsSpan)
{
    for (const auto span : {0ms, 30ms}) {
        SCOPED_TRACE(span.count());
        auto woke = std::make_shared<std::optional<Clock::time_point>>();
        const auto started = Clock::now();
        auto task = sleepThenMark(span, woke);
        EXPECT_FALSE(woke->has_value());
        ASSERT_TRUE(test::spinUntil([&] { return woke->has_value(); }));
        EXPECT_GE(**woke - started, span);
    }
}

// A coroutine whose frame the test destroys itself, as a task's owner destroys a suspended frame.
struct OwnedFrame {
    struct promise_type {
        OwnedFrame get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

OwnedFrame sleepInOwnedFrame(std::chrono::milliseconds span, std::shared_ptr<bool> woke)
{
    co_await sleepFor(span);
    *woke = true;
}

// Destroying the suspended coroutine takes its pending wake-up along: nothing resumes a frame that is gone.
TEST(SleepForTest, ACoroutineDestroyedWhileAsleepIsNeverResumed)
{
    auto woke = std::make_shared<bool>(false);
    OwnedFrame frame = sleepInOwnedFrame(10ms, woke);
    ASSERT_FALSE(frame.handle.done());
    frame.handle.destroy();
    auto later = std::make_shared<std::optional<Clock::time_point>>();
    auto marker = sleepThenMark(60ms, later);
    ASSERT_TRUE(test::spinUntil([&] { return later->has_value(); }));
    EXPECT_FALSE(*woke);
}

} // namespace
} // namespace amb
