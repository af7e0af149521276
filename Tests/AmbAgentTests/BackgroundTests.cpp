/*
 * Tests background(). It must run work on another thread and resume the awaiting coroutine on the
 * main thread. An exception thrown by the work must reach the awaiter as the same object. The main
 * thread must keep serving posted work while a worker blocks. The file also checks that
 * MainThread::run, called from another thread, returns only after its work ran on the main thread.
 * Each coroutine writes into a shared Seen that the test reads after spinning the event loop until
 * done is set.
 */
#include "Support/Agent/AgentTestSupport.h"

#include "AmbQtCore/Background.h"
#include "AmbQtCore/MainThread.h"

#include <gtest/gtest.h>

#include <QThread>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

namespace amb {
namespace {

// Shared between a coroutine and its test; the other fields are read only after done is seen,
// since they are filled before it.
struct Seen {
    bool done = false;
    int value = 0;
    std::thread::id workerThread;
    std::thread::id resumedOn;
    // Addresses of the exception object where the worker caught it and where the awaiter caught
    // it; equal addresses mean the very object crossed threads rather than a copy of it.
    const void* thrownAt = nullptr;
    const void* caughtAt = nullptr;
    std::string caughtText;
};

// An error type the helper knows nothing about.
struct OwnError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QCoro::Task<void> addOnWorker(std::shared_ptr<Seen> seen, int a, int b)
{
    auto add = [seen, a, b] {
        seen->workerThread = std::this_thread::get_id();
        return a + b;
    };
    seen->value = co_await background(add);
    seen->resumedOn = std::this_thread::get_id();
    seen->done = true;
}

QCoro::Task<void> failOnWorker(std::shared_ptr<Seen> seen)
{
    try {
        auto fail = [seen] {
            // Keeping the exception_ptr lets the worker catch once to note the object's address
            // and then rethrow that same object.
            auto error = std::make_exception_ptr(OwnError("disk gone"));
            try {
                std::rethrow_exception(error);
            } catch (const OwnError& thrown) {
                seen->thrownAt = &thrown;
            }
            std::rethrow_exception(error);
        };
        co_await background(fail);
    } catch (const OwnError& error) {
        seen->caughtAt = &error;
        seen->caughtText = error.what();
    }
    seen->resumedOn = std::this_thread::get_id();
    seen->done = true;
}

QCoro::Task<void> waitOnWorker(std::shared_ptr<Seen> seen, std::shared_ptr<std::latch> release)
{
    auto wait = [release] { release->wait(); };
    co_await background(wait);
    seen->done = true;
}

TEST(BackgroundTest, RunsOnAWorkerAndResumesOnTheMainThread)
{
    auto seen = std::make_shared<Seen>();
    auto task = addOnWorker(seen, 2, 3);
    ASSERT_TRUE(test::spinUntil([&] { return seen->done; }));
    EXPECT_EQ(seen->value, 5);
    EXPECT_NE(seen->workerThread, std::this_thread::get_id());
    EXPECT_EQ(seen->resumedOn, std::this_thread::get_id());
}

TEST(BackgroundTest, RethrowsTheVeryExceptionTheWorkThrew)
{
    auto seen = std::make_shared<Seen>();
    auto task = failOnWorker(seen);
    ASSERT_TRUE(test::spinUntil([&] { return seen->done; }));
    EXPECT_EQ(seen->caughtText, "disk gone");
    EXPECT_NE(seen->caughtAt, nullptr);
    EXPECT_EQ(seen->caughtAt, seen->thrownAt);
    EXPECT_EQ(seen->resumedOn, std::this_thread::get_id());
}

TEST(BackgroundTest, TheMainThreadServesOthersWhileWorkWaits)
{
    auto seen = std::make_shared<Seen>();
    // A count of 1 keeps the worker blocked until the test counts down, so the task cannot finish
    // before the posted callback is checked.
    auto release = std::make_shared<std::latch>(1);
    auto task = waitOnWorker(seen, release);
    bool served = false;
    MainThread::post([&] { served = true; });
    ASSERT_TRUE(test::spinUntil([&] { return served; }));
    // The posted callback ran while the worker was still blocked, so awaiting the work did not
    // hold up the main loop.
    EXPECT_FALSE(seen->done);
    release->count_down();
    EXPECT_TRUE(test::spinUntil([&] { return seen->done; }));
}

TEST(MainThreadTest, RunFromAnotherThreadWaitsForTheWork)
{
    std::atomic<bool> ranOnMain = false;
    std::atomic<bool> returned = false;
    std::thread other([&] {
        MainThread::run([&] { ranOnMain = MainThread::isCurrent(); });
        returned = true;
    });
    // The test spins the main loop rather than joining first, since run waits for the main thread
    // to execute its work.
    EXPECT_TRUE(test::spinUntil([&] { return returned.load(); }));
    other.join();
    // isCurrent is evaluated inside the work, so true means run executed it on the main thread.
    EXPECT_TRUE(ranOnMain);
}

} // namespace
} // namespace amb
