/*
 * Starts the real agent program through the host's SimulatedGuestBackend and checks the link from
 * both sides. It covers the agent's hello fields, the video and input channels appearing, and a
 * status reply. It also covers refusals of messages the agent does not handle or whose values are
 * out of range, and the agent ending with status 0 once the host closes its side.
 */
#include "Support/AgentProgram/AgentProcess.h"
#include "Support/Transport/TransportTestSupport.h"

#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "AmbStream/Transport/ControlError.h"
#include "Support/PrivateFolder.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

using M = ControlMessage;

// Gives the refusal's error info, or answered with an empty detail when a reply arrived; the wait
// is five seconds.
ErrorInfo refusal(const std::shared_ptr<AgentLink>& link, const ControlMessage& message)
{
    try {
        link->control()->request(message, std::chrono::seconds(5));
    } catch (const ControlError& error) {
        return error.info;
    }
    return {"answered", ""};
}

// The host's Simulation backend starts the real agent program; neither side is a stand-in.
TEST(AgentSimulationTest, TheHostStartsTheAgentAndTheLinkServes)
{
    test::LogCapture log;
    test::PrivateFolder folder;
    SimulatedGuestBackend backend(folder / "guest", test::agentProgramPath());
    const auto link = backend.start(nullptr);
    ASSERT_TRUE(link);

    const Hello& hello = link->agentHello();
    EXPECT_EQ(hello.protocolVersion, 1);
    EXPECT_EQ(hello.role, Hello::Role::agent);
    EXPECT_EQ(hello.agentProto, 2);
    EXPECT_EQ(hello.arch, "x86_64");
    EXPECT_FALSE(hello.osVersion.empty());
    EXPECT_EQ(hello.capabilities,
              (std::vector<std::string> {"h264", "raw", "clipboard", "menus", "stream-update", "channel:control"}));
    // The video and input channels may not be ready yet when start returns, so they are polled
    // rather than read once.
    EXPECT_TRUE(test::eventually([&] { return link->video() && link->input(); }));

    const auto reply = link->control()->request(M::status{std::nullopt}, std::chrono::seconds(5));
    const auto* status = reply.get<M::status>();
    ASSERT_TRUE(status && status->value);
    EXPECT_TRUE(status->value->activeStreams.empty());
    EXPECT_FALSE(status->value->provision);
    EXPECT_FALSE(status->value->rosettaInstalled);
    EXPECT_GE(status->value->uptimeSeconds, 0);

    EXPECT_EQ(refusal(link, M::ok{}), (ErrorInfo {"failed", "unsupported: agent does not handle ok"}));
    EXPECT_EQ(refusal(link, M::windowList{}), (ErrorInfo {"failed", "unsupported: agent does not handle windowList"}));
    EXPECT_EQ(refusal(link, M::updateStream{StreamRequest {1, 2, 0, 1.0, VideoCodec::h264}}),
              (ErrorInfo {"failed", "badRequest: fps must be 1…120 and scale 0.1…2.0"}));

    // The host goes away: the agent ends on its own, with status 0.
    link->close();
    // The agent's own exit is awaited before stop, so the exit status checked is the one it chose
    // after the host left, not one caused by stopping it.
    EXPECT_TRUE(test::eventually([&] { return !backend.isRunning(); }));
    EXPECT_EQ(backend.agentExitStatus(), ExitStatus::exited(0));
    backend.stop();
}

} // namespace
} // namespace amb
