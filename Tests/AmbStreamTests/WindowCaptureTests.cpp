/*
 * Tests WindowCapture against a fake grabber factory, with all captures sharing one CaptureThread.
 * Start reports a missing window, a refused grab, a second start and missing permission as
 * CaptureError. A started capture delivers one frame and then another each time the fake window is
 * changed. All captures' frames arrive on the single capture thread, and a stopped capture
 * receives nothing more. A destroyed window leads to exactly one stop callback, and that callback
 * may stop its own capture.
 */
#include "AmbStream/Capture/WindowCapture.h"
#include "Support/FakeGrabber.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using amb::CaptureError;
using amb::CaptureThread;
using amb::WindowCapture;
using amb::test::FakeGrabberFactory;

namespace {

// Frames and stops of several captures, by window, with the threads that delivered them.
struct Deliveries {
    // Guards every field below: the handlers write from the capture thread while the test thread
    // reads.
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<std::uint32_t, int> frames;
    std::map<std::uint32_t, std::string> stops;
    std::set<std::thread::id> threads;

    // The returned handler checks that the frame's first pixel holds the window number, which
    // tells each capture's frames apart. It then counts the frame, notes the delivering thread and
    // wakes any waiters.
    WindowCapture::FrameHandler frameHandler(std::uint32_t window)
    {
        return [this, window](const amb::PixelBufferRef& buffer, const amb::FrameGeometry&) {
            std::uint32_t first = 0;
            std::memcpy(&first, buffer->row(0), sizeof first);
            std::lock_guard lock(mutex);
            EXPECT_EQ(first, window); // each capture gets its own window's pixels
            frames[window] += 1;
            threads.insert(std::this_thread::get_id());
            arrived.notify_all();
        };
    }
    // condition runs with the mutex held, so it may read the maps directly. Returns false if it is
    // still unmet after 5 s.
    bool waitFor(const std::function<bool()>& condition)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), condition);
    }
    int framesOf(std::uint32_t window)
    {
        std::lock_guard lock(mutex);
        return frames[window];
    }
};

} // namespace

TEST(WindowCapture, StartFailuresAreReportedAndASecondStartIsRefused)
{
    auto grabbers = std::make_shared<FakeGrabberFactory>();
    // Window 8 is unknown to the fake, and window 9 is set to refuse with the given reason. Both
    // expect a different error kind and text.
    grabbers->windows = {7};
    grabbers->refusing = {{9, "redirect refused"}};
    auto thread = std::make_shared<CaptureThread>(grabbers);
    const struct {
        std::uint32_t window;
        CaptureError::Kind kind;
        std::string text;
    } cases[] = {
        {8, CaptureError::Kind::windowNotFound, "window 8 not found in shareable content"},
        {9, CaptureError::Kind::startFailed, "capture start failed: redirect refused"},
    };
    for (const auto& c : cases) {
        WindowCapture capture(thread, c.window, 30, 1, {});
        try {
            capture.start();
            ADD_FAILURE() << "started " << c.window;
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.description(), c.text);
        }
    }

    Deliveries log;
    WindowCapture capture(thread, 7, 60, 1, log.frameHandler(7));
    capture.start();
    ASSERT_TRUE(log.waitFor([&] { return log.frames[7] >= 1; }));
    try {
        // A second start on a running capture throws startFailed.
        capture.start();
        ADD_FAILURE() << "started twice";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::startFailed);
    }
    // The first start's capture runs on.
    const int before = log.framesOf(7);
    // change redraws window 7. A new frame proves that the first start's capture kept running.
    grabbers->change(7);
    EXPECT_TRUE(log.waitFor([&] { return log.frames[7] > before; }));

    auto unavailable = std::make_shared<FakeGrabberFactory>();
    unavailable->isAvailable = false;
    unavailable->windows = {7};
    // A factory that reports itself unavailable makes hasPermission false and start throw.
    WindowCapture refused(std::make_shared<CaptureThread>(unavailable), 7, 30, 1, {});
    EXPECT_FALSE(refused.hasPermission());
    EXPECT_THROW(refused.start(), CaptureError);
}

TEST(WindowCapture, OneThreadServesEveryWindowAndOnlyTheChangedOnes)
{
    auto grabbers = std::make_shared<FakeGrabberFactory>();
    for (std::uint32_t window = 1; window <= 12; ++window)
        grabbers->windows.insert(window);
    auto thread = std::make_shared<CaptureThread>(grabbers);
    Deliveries log;
    std::vector<std::unique_ptr<WindowCapture>> captures;
    for (std::uint32_t window = 1; window <= 12; ++window) {
        captures.push_back(std::make_unique<WindowCapture>(thread, window, 120, 1, log.frameHandler(window)));
        captures.back()->start();
    }
    // Each starts with one frame.
    ASSERT_TRUE(log.waitFor([&] { return log.frames.size() == 12; }));

    // Drawn into: that window delivers again.
    const int fifth = log.framesOf(5);
    const int sixth = log.framesOf(6);
    grabbers->change(5);
    ASSERT_TRUE(log.waitFor([&] { return log.frames[5] > fifth; }));
    // Window 6 was not drawn into, so its count must not change.
    EXPECT_EQ(log.framesOf(6), sixth);

    // A stopped capture gets nothing more: the next change of another window, served after it, is the barrier.
    captures[5]->stop(); // window 6
    grabbers->change(6);
    const int seventh = log.framesOf(7);
    grabbers->change(7);
    // The capture thread serves changes in order, so once window 7's new frame arrives, any frame
    // for window 6's change would already have been counted.
    ASSERT_TRUE(log.waitFor([&] { return log.frames[7] > seventh; }));
    EXPECT_EQ(log.framesOf(6), sixth);

    std::lock_guard lock(log.mutex);
    // Every delivery came from one thread, and that thread is not the test's own.
    EXPECT_EQ(log.threads.size(), 1u);
    EXPECT_FALSE(log.threads.count(std::this_thread::get_id()));
}

TEST(WindowCapture, AVanishedWindowStopsOnceAndAHandlerMayStopItsCapture)
{
    auto grabbers = std::make_shared<FakeGrabberFactory>();
    grabbers->windows = {3};
    auto thread = std::make_shared<CaptureThread>(grabbers);
    std::mutex mutex;
    std::condition_variable stopped;
    std::vector<std::optional<std::string>> stops;
    std::unique_ptr<WindowCapture> capture;
    // The stop handler calls stop on its own capture from the capture thread. The test shows this
    // returns instead of deadlocking.
    capture = std::make_unique<WindowCapture>(
        thread, 3, 60, 1, [](const amb::PixelBufferRef&, const amb::FrameGeometry&) {},
        [&](const std::optional<std::string>& error) {
            capture->stop(); // on the capture thread itself
            std::lock_guard lock(mutex);
            stops.push_back(error);
            stopped.notify_all();
        });
    capture->start();
    // Removing the window makes the capture report "window 3 is gone" through the stop handler.
    grabbers->destroy(3);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(stopped.wait_for(lock, std::chrono::seconds(5), [&] { return !stops.empty(); }));
    EXPECT_EQ(stops[0], "window 3 is gone");
    lock.unlock();
    // Destroying a capture that has already stopped must not call the stop handler again, so
    // exactly one stop is recorded.
    capture.reset();
    EXPECT_EQ(stops.size(), 1u);
}
