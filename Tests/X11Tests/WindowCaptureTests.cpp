/*
 * Runs WindowCapture end to end on the test display: it refuses bad windows and displays, follows
 * a pattern window as it is covered, moved, resized and rescaled, and ends with one stop notice
 * when the window disappears. A captured frame is also taken through an H.264 encode and decode,
 * and key-to-frame latency is measured with ProbeMeasurement and written out by ResultWriter.
 * FrameLog is the shared state: the capture's handlers push frames and stop notices under its
 * mutex, and the test thread, or a decode thread, waits on its condition variable.
 */
#include <gtest/gtest.h>

#include "AmbStream/Capture/TestPatternProbe.h"
#include "AmbStream/Capture/WindowCapture.h"
#include "AmbStream/Codec/VideoDecoder.h"
#include "AmbStream/Codec/VideoEncoder.h"
#include "AmbStream/Input/InputInjector.h"
#include "AmbStream/Measure/ProbeMeasurement.h"
#include "AmbStream/Measure/ResultWriter.h"
#include "AmbCore/Wire/KeyCodes.h"
#include "Support/TempFolder.h"
#include "Platform/X11/X11Platform.h"
#include "Support/X11/X11TestSupport.h"

#include <X11/Xlib.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>

using amb::CaptureError;
using amb::CaptureSize;
using amb::PixelBufferRef;
using amb::WindowCapture;
using namespace amb::test;

namespace {

// Frames a capture delivered, for the test thread to wait on.
struct FrameLog {
    std::mutex mutex;
    std::condition_variable arrived;
    // At most eight frames are kept, the oldest dropped first, so a slow reader cannot make the
    // log grow.
    std::deque<std::pair<PixelBufferRef, amb::FrameGeometry>> frames;
    // The error of the most recent stop notice; stops counts notices so a test can require exactly
    // one.
    std::optional<std::string> stopped;
    int stops = 0;

    WindowCapture::FrameHandler handler()
    {
        return [this](const PixelBufferRef& buffer, const amb::FrameGeometry& geometry) {
            std::lock_guard lock(mutex);
            frames.emplace_back(buffer, geometry);
            if (frames.size() > 8)
                frames.pop_front();
            // Wakes every waiter, including one waiting for a stop notice rather than a frame.
            arrived.notify_all();
        };
    }
    WindowCapture::StopHandler stopHandler()
    {
        return [this](const std::optional<std::string>& error) {
            std::lock_guard lock(mutex);
            stopped = error;
            stops += 1;
            arrived.notify_all();
        };
    }
    // The first frame after now that satisfies `match`.
    std::optional<std::pair<PixelBufferRef, amb::FrameGeometry>> next(
        const std::function<bool(const amb::PixelBuffer&)>& match = {}, std::chrono::seconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock lock(mutex);
        // Frames queued before the call are discarded, so only frames captured afterwards can
        // match, for example after a resize. Frames that fail `match` are dropped too.
        frames.clear();
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (true) {
            while (!frames.empty()) {
                auto frame = frames.front();
                frames.pop_front();
                if (!match || match(*frame.first))
                    return frame;
            }
            // Waits against the one deadline set above, so wakeups without a match do not extend
            // the timeout.
            if (arrived.wait_until(lock, end) == std::cv_status::timeout)
                return std::nullopt;
        }
    }
};

// A new capture thread on the shared connection to `display`; a display with no server lets the
// refusal case run.
std::shared_ptr<amb::CaptureThread> captureThread(const std::string& display = testDisplay())
{
    return std::make_shared<amb::CaptureThread>(amb::x11::grabberFactory(amb::x11::XDisplay::shared(display)));
}

// Encodes and decodes one buffer as H.264 (a one-frame stream of its own).
PixelBufferRef roundTrip(const PixelBufferRef& buffer)
{
    // The encoder is sized to the buffer at 30 fps, so the one frame needs no scaling.
    auto encoder = amb::makeEncoder(amb::VideoCodec::h264, buffer->width(), buffer->height(), 30);
    std::optional<amb::EncodedFrame> encoded;
    std::mutex mutex;
    std::condition_variable done;
    // The callback can run off this thread, so the result is handed over under the mutex.
    encoder->encode(buffer, amb::FrameInfo{1, 1, 1, 100, 0, 100}, [&](amb::EncodedFrame frame) {
        std::lock_guard lock(mutex);
        encoded = std::move(frame);
        done.notify_all();
    });
    encoder->invalidate();
    std::unique_lock lock(mutex);
    // Waits up to five seconds; a null result means the encoder produced nothing.
    done.wait_for(lock, std::chrono::seconds(5), [&] { return encoded.has_value(); });
    if (!encoded)
        return nullptr;
    amb::VideoDecoder decoder;
    PixelBufferRef decoded;
    // Stays null when the decoder delivers no frame.
    decoder.decode(encoded->header, encoded->payload, [&](const amb::DecodedFrame& frame) { decoded = frame.pixelBuffer; });
    return decoded;
}

} // namespace

TEST(WindowCapture, RefusesMissingWindowsAndDisplays)
{
    const struct {
        std::uint32_t window;
        std::string display;
        CaptureError::Kind kind;
        std::string text;
    } cases[] = {
        {0x7ffffff0, testDisplay(), CaptureError::Kind::windowNotFound, "window 2147483632 not found in shareable content"},
        {0, testDisplay(), CaptureError::Kind::windowNotFound, "window 0 not found in shareable content"},
        {1, ":987", CaptureError::Kind::permissionDenied,
         "Screen Recording permission missing (System Settings → Privacy & Security → Screen Recording)"},
    };
    for (const auto& c : cases) {
        WindowCapture capture(captureThread(c.display), c.window, 30, 1,
                              [](const PixelBufferRef&, const amb::FrameGeometry&) {});
        try {
            capture.start();
            ADD_FAILURE() << "started";
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.description(), c.text);
        }
        // stop must also be safe after start threw.
        capture.stop(); // harmless after a failed start
    }
    // Without a stream, reconfiguring only records.
    WindowCapture idle(captureThread(), 1, 30, 1, {});
    // A scale of 3 is recorded as 2, and NaN leaves the recorded 2 unchanged.
    idle.setScale(3);
    EXPECT_EQ(idle.scale(), 2);
    idle.setScale(std::nan(""));
    EXPECT_EQ(idle.scale(), 2);
    idle.resize({800, 600});
    EXPECT_EQ(idle.pointSize(), (WindowCapture::PointSize{800, 600}));
    // Without a stream, resize records the point size but leaves the capture size empty.
    EXPECT_EQ(idle.configured(), CaptureSize{});
}

TEST(WindowCapture, CapturesEncodesAndReadsBackThePatternUntilTheWindowGoes)
{
    PatternWindow pattern(1, 60);
    FrameLog log;
    WindowCapture capture(captureThread(), pattern.window, 60, 1, log.handler(), log.stopHandler());
    capture.start();
    // A pattern at scale 1 is configured at 640 x 400 pixels, one pixel per point.
    EXPECT_EQ(capture.configured(), (CaptureSize{640, 400, 1.0}));
    // A second start is refused and leaves the running capture alone.
    try {
        capture.start();
        ADD_FAILURE() << "started twice";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::startFailed);
    }

    auto first = log.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first->width(), 640);
    EXPECT_EQ(first->first->height(), 400);
    EXPECT_EQ(first->second, (amb::FrameGeometry{1.0, 1.0}));
    // The counter read at scale 1; later frames are compared against it.
    const auto counter = amb::TestPatternProbe::counter(*first->first, 1, 0);
    ASSERT_TRUE(counter);
    // Through the codec and back, the counter still reads.
    const auto decoded = roundTrip(first->first);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(amb::TestPatternProbe::counter(*decoded, 1, 0), counter);
    EXPECT_EQ(amb::TestPatternProbe::squareIsWhite(*decoded, 1, 0), false);

    // Covered and moved, the window keeps arriving with a running counter.
    XConnection x;
    // The cover fills the area over the pattern window. Frames that keep advancing below show that
    // capture does not depend on the window being visible.
    const Window cover = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 0, 0, 1000, 800, 0, 0, 0xFF);
    XMapRaised(x.display, cover);
    XMoveWindow(x.display, pattern.window, 33, 44);
    XSync(x.display, False);
    auto later = log.next([&](const amb::PixelBuffer& buffer) {
        auto value = amb::TestPatternProbe::counter(buffer, 1, 0);
        // More than two frames past the first proves the counter is still running after the cover
        // and the move.
        return value && *value > *counter + 2;
    });
    EXPECT_TRUE(later);

    // Resized: frames take the new capture size once the capture is told.
    XResizeWindow(x.display, pattern.window, 641, 401);
    XSync(x.display, False);
    capture.resize({641, 401});
    // Sizes are rounded up to even: 641 x 401 points give 642 x 402 pixels.
    EXPECT_EQ(capture.configured(), (CaptureSize{642, 402, 1.0}));
    auto resized = log.next([](const amb::PixelBuffer& buffer) { return buffer.width() == 642; });
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->first->height(), 402);
    capture.setScale(0.5);
    // At scale 0.5, 642 * 0.5 = 321 rounds up to 322.
    auto half = log.next([](const amb::PixelBuffer& buffer) { return buffer.width() == 322; });
    ASSERT_TRUE(half);
    EXPECT_EQ(half->second.pixelsPerPoint, 0.5);
    EXPECT_TRUE(amb::TestPatternProbe::counter(*half->first, 0.5, 0));
    // Back to scale 1 before the latency probe.
    capture.setScale(1);

    // F1 through the real injector turns the square white in the next frames; the probe times it.
    XSetInputFocus(x.display, pattern.window, RevertToParent, CurrentTime);
    XSync(x.display, False);
    amb::InputInjector injector(amb::InputInjector::Mode::hid,
                                amb::x11::posterFactory(amb::x11::XDisplay::shared(testDisplay())));
    amb::ProbeMeasurement probe(0);
    std::atomic<bool> measuring{true};
    std::thread decodeThread([&] {
        while (measuring) {
            // The one-second timeout lets the thread notice when `measuring` goes false.
            auto frame = log.next({}, std::chrono::seconds(1));
            if (frame)
                probe.onFrame(*frame->first, frame->second.pixelsPerPoint);
        }
    });
    std::vector<std::string> rows;
    // Four transitions, each starting from the opposite square state.
    for (bool white : {true, false, true, false}) {
        amb::InputEvent key;
        key.kind = white ? amb::InputEvent::Kind::keyDown : amb::InputEvent::Kind::keyUp;
        key.keyCode = amb::keys::f1;
        key.windowID = pattern.window;
        // Injects the key and waits up to five seconds for the frame in which the square shows the
        // requested state.
        const auto latency = probe.measure(white, std::chrono::seconds(5), [&] {
            if (!injector.inject(key, {}, pattern.process.pid()))
                throw std::runtime_error("inject failed");
        });
        ASSERT_TRUE(latency) << white;
        // One row per transition, such as "1,12.345": white, then milliseconds to three decimals.
        rows.push_back(fmt::format("{},{:.3f}", white ? 1 : 0, *latency));
    }
    measuring = false;
    decodeThread.join();
    // Each of the four transitions was seen in at least one frame.
    EXPECT_GE(probe.frames(), 4u);

    TempFolder temp;
    const amb::ResultWriter writer{temp.path(), "x11"};
    const auto file = writer.write("latency", "white,ms", rows);
    std::ifstream in(file);
    std::string line;
    int lines = 0;
    while (std::getline(in, line))
        lines += 1;
    // The header passed to write plus the four rows.
    EXPECT_EQ(lines, 5);

    // The window vanishes mid-capture: one stop notice with the reason, no more frames.
    XDestroyWindow(x.display, cover);
    XSync(x.display, False);
    // Stopping the pattern program takes its window away while capture is running.
    pattern.process.stop();
    {
        std::unique_lock lock(log.mutex);
        EXPECT_TRUE(log.arrived.wait_for(lock, std::chrono::seconds(5), [&] { return log.stops > 0; }));
        EXPECT_EQ(log.stopped, "window " + std::to_string(pattern.window) + " is gone");
    }
    // After the stop notice, no frame arrives within a second.
    EXPECT_FALSE(log.next({}, std::chrono::seconds(1)));
    capture.stop();
    // An explicit stop after the window is gone adds no second notice.
    EXPECT_EQ(log.stops, 1);
}
