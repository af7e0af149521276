/*
 * Starts the agent program as its own process through SimulatedGuestBackend and checks end to end
 * that a test-pattern window on the X display comes back to the host side as decoded video. The
 * test waits for the link's video side, installs a frame callback that feeds a StreamReceiver and
 * records the pattern counters it reads for stream 3, and only then asks for the stream over the
 * control channel. It waits for two different counters, checks that status lists the stream, stops
 * it and checks that status is empty again. The callback thread and the test thread share the
 * counter set under one mutex and condition variable.
 */
#include <gtest/gtest.h>

#include "Support/AgentProgram/AgentProcess.h"
#include "Support/X11/X11TestSupport.h"

#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "AmbStream/Capture/TestPatternProbe.h"
#include "AmbStream/Pipeline/StreamReceiver.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "Support/PrivateFolder.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>

namespace amb {
namespace {

using M = ControlMessage;

// The agent program as the host starts it in Simulation: a window of this display, asked for by the host, comes
// back as video the host decodes.
TEST(AgentProgramStreamTest, TheHostGetsAWindowStreamedByTheAgentProgram)
{
    test::PatternWindow window;
    // Set before the backend starts, so the agent program it launches can inherit the test
    // display.
    setenv("DISPLAY", test::testDisplay().c_str(), 1);
    test::PrivateFolder folder;
    SimulatedGuestBackend backend(folder / "guest", test::agentProgramPath());
    const auto link = backend.start(nullptr);
    ASSERT_TRUE(link);
    // The video side of the link can come up after start returns, so the test waits for it before
    // asking for a stream.
    ASSERT_TRUE(test::waitFor([&] { return link->video() != nullptr; }));

    std::mutex lock;
    std::condition_variable arrived;
    std::set<std::uint64_t> counters;
    StreamReceiver receiver(false);
    link->onVideo([&](const VideoFrameHeader& header, const Bytes& payload) {
        receiver.handle(header, payload, [&](const DecodedFrame& decoded) {
            // The counter is optional; frames where no counter could be read are left out of the
            // set.
            const auto counter = TestPatternProbe::counter(*decoded.pixelBuffer, 1, 0);
            std::lock_guard guard(lock);
            if (counter && decoded.header.streamID == 3)
                counters.insert(*counter);
            // Notifies on every decoded frame, counted or not, so the waiter re-checks its
            // predicate each time.
            arrived.notify_all();
        });
    });

    // Stream ID 3 must match the filter in the callback and the IDs checked in status and
    // stopStream below.
    const StreamRequest request{3, window.window, 60, 1.0, VideoCodec::h264};
    EXPECT_EQ(link->control()->request(M::startStream{request}, std::chrono::seconds(10)), M(M::streamStarted{request}));
    {
        std::unique_lock guard(lock);
        // Two different counters show the window is being redrawn and followed, not one picture
        // sent again; fewer within ten seconds fails the test.
        EXPECT_TRUE(arrived.wait_for(guard, std::chrono::seconds(10), [&] { return counters.size() >= 2; }));
    }
    const auto status = link->control()->request(M::status{std::nullopt}, std::chrono::seconds(5));
    ASSERT_TRUE(status.get<M::status>() && status.get<M::status>()->value);
    EXPECT_EQ(status.get<M::status>()->value->activeStreams, std::vector<std::uint32_t>{3});

    // Once stopStream is answered with ok, the next status must list no active streams.
    EXPECT_EQ(link->control()->request(M::stopStream{3}, std::chrono::seconds(10)), M(M::ok{}));
    const auto after = link->control()->request(M::status{std::nullopt}, std::chrono::seconds(5));
    ASSERT_TRUE(after.get<M::status>() && after.get<M::status>()->value);
    EXPECT_TRUE(after.get<M::status>()->value->activeStreams.empty());

    // The link is invalidated and closed before the backend is stopped.
    link->invalidate();
    link->close();
    backend.stop();
}

} // namespace
} // namespace amb
