/*
 * Runs GuestSession on a SimulatedGuestBackend that starts the real AmbrelAgent program, with
 * faked window managers and pasteboard. It checks starting, stopping, losing the link and a
 * refused start. RealGuest owns every piece and records each observation the session reports.
 */
#include "Support/FakePasteboard.h"
#include "Support/Session/SessionTestSupport.h"

#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "Ambrel/Session/GuestSession.h"
#include "Support/PrivateFolder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace amb::test {
namespace {

// /proc/self/exe resolves to the running test binary, so the agent is looked for in the same build
// folder.
std::filesystem::path agentProgram()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "AmbrelAgent";
}

// folder is declared before backend, so it exists when the constructor derives the default root
// from it.
struct RealGuest {
    PrivateFolder folder;
    std::shared_ptr<SimulatedGuestBackend> backend;
    std::shared_ptr<WindowJournal> journal = std::make_shared<WindowJournal>();
    std::vector<Observation> observations;
    std::shared_ptr<GuestSession> session;

    explicit RealGuest(std::optional<std::filesystem::path> root = std::nullopt)
        : backend(std::make_shared<SimulatedGuestBackend>(root.value_or(folder / "guest"), agentProgram()))
    {
        GuestSession::Environment environment;
        environment.windowManagers = fakeWindowManagers(journal);
        environment.pasteboard = std::make_shared<FakePasteboard>();
        session = GuestSession::make(backend, [] { return AmbrelSettings {}; }, false, environment);
        session->onObservation = [this](const Observation& observation) { observations.push_back(observation); };
    }
};

// The real agent in Simulation: started, asked, refused an app it cannot list yet, and stopped.
TEST(SimulatedSessionTest, StartsTheRealAgentAndStopsIt)
{
    RealGuest run;
    const auto link = await(run.session->ensureStarted());
    ASSERT_TRUE(link);
    EXPECT_EQ(run.session->phase(), GuestSession::Phase::running);
    EXPECT_EQ(run.session->status(), "Virtual Mac running (Simulation)");
    EXPECT_EQ(run.journal->made, 1);
    EXPECT_EQ(run.journal->current->params.offset, QPoint(60, 60));
    // A true agentStatus shows the agent answers over the link.
    EXPECT_TRUE(await(run.session->agentStatus()));

    await(run.session->stop(std::chrono::seconds(3)));
    EXPECT_EQ(run.session->phase(), GuestSession::Phase::stopped);
    EXPECT_EQ(run.session->status(), "Virtual Mac stopped");
    EXPECT_FALSE(run.backend->isRunning());
    EXPECT_EQ(run.session->link(), nullptr);
    // Stopping reports exactly one observation: that the session ended.
    ASSERT_EQ(run.observations.size(), 1u);
    EXPECT_TRUE(run.observations.front().get<Observation::sessionEnded>());
}

TEST(SimulatedSessionTest, TheAgentGoingAwayStopsTheSimulatedSession)
{
    RealGuest run;
    const auto link = await(run.session->ensureStarted());
    // Closing the link from the test side acts as the agent going away. The session must reach
    // stopped unasked, and a later stop still returns.
    link->close();
    ASSERT_TRUE(spinUntil([&] { return run.session->phase() == GuestSession::Phase::stopped; }));
    EXPECT_EQ(run.session->status(), "Virtual Mac stopped");
    EXPECT_EQ(run.session->link(), nullptr);
    await(run.session->stop(std::chrono::seconds(3)));
}

// The agent refuses a Simulation root in a world-writable place; the start fails at once with the agent's reason
// instead of waiting for a connection that will not come.
TEST(SimulatedSessionTest, ARefusingAgentFailsTheStartWithItsReason)
{
    TempFolder unsafe;
    RealGuest run(unsafe / "guest");
    try {
        await(run.session->ensureStarted());
        ADD_FAILURE() << "started";
    } catch (const std::exception& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("AmbrelAgent: refusing to run: "), std::string::npos) << text;
        EXPECT_NE(text.find("is in a world-writable location"), std::string::npos) << text;
        EXPECT_EQ(text.find("timeout"), std::string::npos) << text;
    }
    // A refused start leaves no backend running behind it.
    EXPECT_FALSE(run.backend->isRunning());
}

} // namespace
} // namespace amb::test
