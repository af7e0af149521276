#include "Ambrel/CLI/VideoTap.h"
#include "Support/App/WindowManagerFixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace amb::mirroring {
namespace {

// The stream ids that reached one handler, from the link's reader thread.
struct Arrivals {
    std::mutex mutex;
    std::vector<std::uint32_t> streams;

    AgentLink::VideoHandler handler()
    {
        return [this](const VideoFrameHeader& header, const Bytes&) {
            std::lock_guard guard(mutex);
            streams.push_back(header.streamID);
        };
    }
    std::vector<std::uint32_t> taken()
    {
        std::lock_guard guard(mutex);
        return streams;
    }
};

// The mirrored windows' handler keeps every other stream while a measurement taps its own, and has the link to
// itself again afterwards.
TEST(VideoTapTest, OtherStreamsReachTheWindowsDuringTheTapAndAfterIt)
{
    StreamAgentPeer peer;
    Arrivals windows, measured;
    peer.link()->onVideo(windows.handler());
    {
        const VideoTap tap(peer.link(), 9001, measured.handler());
        peer.sendRawFrame(1, 1);
        peer.sendRawFrame(9001, 1);
        peer.sendRawFrame(2, 1);
        ASSERT_TRUE(spinUntil([&] { return windows.taken().size() == 2 && measured.taken().size() == 1; }));
        EXPECT_EQ(windows.taken(), (std::vector<std::uint32_t> {1, 2}));
        EXPECT_EQ(measured.taken(), (std::vector<std::uint32_t> {9001}));
    }
    peer.sendRawFrame(9001, 2);
    peer.sendRawFrame(1, 2);
    ASSERT_TRUE(spinUntil([&] { return windows.taken().size() == 4; }));
    EXPECT_EQ(windows.taken(), (std::vector<std::uint32_t> {1, 2, 9001, 1}));
    EXPECT_EQ(measured.taken().size(), 1u);
}

} // namespace
} // namespace amb::mirroring
