/*
 * Drives CaptureStreamManager in this process against real X windows drawing a test pattern, and
 * decodes what it sends through a VideoTap to check the pixels arrive. DecodedLog installs itself
 * as the tap's observer, decodes each frame with its own StreamReceiver and files a Picture per
 * decoded frame under its stream ID; tests then block on predicates over those pictures. The
 * fixture builds a grabber factory on the shared display connection and a manager over a
 * CaptureThread, and stops every stream in its destructor. The tests cover one window, sixteen at
 * once, a resize, a restore that must bring a key frame, and windows that close or vanish.
 */
#include <gtest/gtest.h>

#include "Support/Agent/AgentTestSupport.h"
#include "Support/Agent/StreamTestSupport.h"
#include "Support/X11/X11TestSupport.h"

#include "AmbAgent/Streams/CaptureStreamManager.h"
#include "AmbCore/Support/MonoClock.h"
#include "AmbStream/Capture/TestPatternProbe.h"
#include "AmbStream/Pipeline/StreamReceiver.h"
#include "Platform/X11/X11Platform.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace amb {
namespace {

using test::VideoTap;

// What the host end decoded of each stream: the picture's size and the pattern's frame counter.
class DecodedLog {
public:
    // One decoded frame; counter and squareWhite are empty when the probe could not read them from
    // the pixels.
    struct Picture {
        int width = 0;
        int height = 0;
        std::optional<std::uint64_t> counter;
        std::optional<bool> squareWhite;
        std::uint64_t guestTimestampNs = 0;
    };

    explicit DecodedLog(VideoTap& tap)
    {
        // The lambda copies the shared state pointer rather than capturing this, so nothing in it
        // refers to the DecodedLog object itself.
        tap.setObserver([state = state_](const VideoTap::Frame& frame) {
            state->receiver.handle(frame.header, frame.payload, [&](const DecodedFrame& decoded) {
                const auto& buffer = *decoded.pixelBuffer;
                Picture picture{buffer.width(), buffer.height(), TestPatternProbe::counter(buffer, 1, 0),
                                TestPatternProbe::squareIsWhite(buffer, 1, 0), decoded.header.guestTimestampNs};
                std::lock_guard guard(state->lock);
                // operator[] creates the stream's list on its first decoded frame.
                state->pictures[decoded.header.streamID].push_back(picture);
                state->arrived.notify_all();
            });
        });
    }

    // Waits until the stream's pictures satisfy `condition`.
    bool waitUntil(std::uint32_t streamID, const std::function<bool(const std::vector<Picture>&)>& condition,
                   std::chrono::seconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock guard(state_->lock);
        // The predicate runs under the lock at each notify; a stream with no pictures yet is seen
        // as an empty list, and a timeout returns false.
        return state_->arrived.wait_for(guard, timeout, [&] { return condition(state_->pictures[streamID]); });
    }

    // Two pictures of the pattern with different counters: the stream follows the window as it draws.
    bool showsThePatternMoving(std::uint32_t streamID)
    {
        // Only pictures whose square was read and found not white add their counter; an empty
        // reading does not count.
        return waitUntil(streamID, [](const std::vector<Picture>& pictures) {
            std::set<std::uint64_t> counters;
            for (const auto& picture : pictures)
                if (picture.counter && picture.squareWhite == false)
                    counters.insert(*picture.counter);
            // Counters 4, 4, 5 give the set {4, 5} and pass; 4, 4, 4 gives {4} and keeps waiting.
            return counters.size() >= 2;
        });
    }

private:
    // Shared with the tap's reader, which may outlive the log by a moment.
    struct State {
        StreamReceiver receiver{false};
        std::mutex lock;
        std::condition_variable arrived;
        std::map<std::uint32_t, std::vector<Picture>> pictures;
    };
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

class AgentStreamTest : public testing::Test {
protected:
    // Stops every stream a test started, so capture does not run on past the fixture.
    ~AgentStreamTest() override { test::run(manager->stopAll()); }

    void startStream(std::uint32_t streamID, std::uint32_t windowID, VideoTap& tap)
    {
        const StreamRequest request{streamID, windowID, 60, 1.0, VideoCodec::h264};
        // The stream ID goes into the failure message, which matters when many streams are started
        // in a loop.
        ASSERT_EQ(test::run(manager->start(request, tap.agent)), "ok") << "stream " << streamID;
    }

    // Built on the shared connection to the test display, the one the pattern windows appear on.
    std::shared_ptr<WindowGrabberFactory> grabbers =
        x11::grabberFactory(x11::XDisplay::shared(test::testDisplay()));
    std::shared_ptr<CaptureStreamManager> manager =
        CaptureStreamManager::make(std::make_shared<CaptureThread>(grabbers), std::make_shared<EchoCounter>());
};

TEST_F(AgentStreamTest, TheHostDecodesTheWindowsPixels)
{
    test::PatternWindow window;
    VideoTap tap;
    DecodedLog decoded(tap);
    // The log is made before the stream starts, so the first frames are not missed by the
    // observer.
    startStream(5, window.window, tap);
    EXPECT_TRUE(decoded.showsThePatternMoving(5));
    EXPECT_TRUE(decoded.waitUntil(5, [](const auto& pictures) {
        return pictures.back().width == 640 && pictures.back().height == 400;
    }));
}

TEST_F(AgentStreamTest, SixteenWindowsStreamAtOnce)
{
    std::vector<std::unique_ptr<test::PatternWindow>> windows;
    // Each window gets its own title by index.
    for (int i = 0; i < 16; ++i)
        windows.push_back(std::make_unique<test::PatternWindow>(1, 60, "Amb TestPattern " + std::to_string(i)));
    VideoTap tap;
    DecodedLog decoded(tap);
    for (std::uint32_t i = 0; i < windows.size(); ++i)
        startStream(100 + i, windows[i]->window, tap);
    // All sixteen must be active right after their starts returned ok.
    EXPECT_EQ(manager->activeStreamIDs().size(), 16u);
    for (std::uint32_t i = 0; i < windows.size(); ++i)
        EXPECT_TRUE(decoded.showsThePatternMoving(100 + i)) << "stream " << 100 + i;
}

TEST_F(AgentStreamTest, AResizedWindowIsStreamedAtItsNewSize)
{
    test::PatternWindow window;
    VideoTap tap;
    DecodedLog decoded(tap);
    startStream(1, window.window, tap);
    ASSERT_TRUE(decoded.showsThePatternMoving(1));

    test::XConnection x;
    // A separate connection resizes the window; XSync waits until the server has handled the
    // request before the manager is told.
    XResizeWindow(x.display, window.window, 320, 200);
    XSync(x.display, False);
    GuestWindow resized;
    resized.windowID = window.window;
    resized.frame = {0, 0, 320, 200};
    // The manager is told the new frame, and the last decoded picture must then be 320 by 200.
    EXPECT_EQ(test::run(manager->windowResized(resized)), "ok");
    EXPECT_TRUE(decoded.waitUntil(1, [](const auto& pictures) {
        return pictures.back().width == 320 && pictures.back().height == 200;
    }));
}

TEST_F(AgentStreamTest, ARestoredWindowSendsAKeyFrame)
{
    test::PatternWindow window;
    VideoTap tap;
    startStream(1, window.window, tap);
    // Frames must already be flowing on stream 1 before the mark is taken.
    ASSERT_TRUE(tap.waitForMore(1, 3));

    // Compared with guestTimestampNs below, so the key frame that opened the stream, stamped
    // before the mark, does not satisfy the wait.
    const std::uint64_t mark = MonoClock::nowNs();
    manager->windowRestored(window.window);
    EXPECT_TRUE(tap.waitUntil([&](const std::vector<VideoTap::Frame>& frames) {
        // framesOf keeps only frames of stream 1; one key frame at or after the mark is enough.
        for (const auto& frame : VideoTap::framesOf(frames, 1))
            if (frame.header.guestTimestampNs >= mark && frame.header.flags.contains(VideoFrameHeader::Flags::keyframe()))
                return true;
        return false;
    }));
}

TEST_F(AgentStreamTest, AClosedWindowEndsItsStreams)
{
    test::PatternWindow closing;
    test::PatternWindow vanishing;
    VideoTap tap;
    startStream(1, closing.window, tap);
    startStream(2, vanishing.window, tap);
    // The vanishing window carries two streams, 2 and 3, to show that losing it ends both.
    startStream(3, vanishing.window, tap);

    // Told by the window poll.
    EXPECT_EQ(test::run(manager->windowClosed(closing.window)), "ok");
    auto running = manager->activeStreamIDs();
    // Sorted so the comparison does not depend on the order activeStreamIDs returns.
    std::sort(running.begin(), running.end());
    EXPECT_EQ(running, (std::vector<std::uint32_t>{2, 3}));

    // Seen by the capture first: the window's end stops both its streams.
    vanishing.process.stop();
    EXPECT_TRUE(test::spinUntil([&] { return manager->activeStreamIDs().empty(); }, std::chrono::seconds(10)));
}

} // namespace
} // namespace amb
