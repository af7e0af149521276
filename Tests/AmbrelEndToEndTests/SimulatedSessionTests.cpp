#include "Support/FakePasteboard.h"
#include "SessionTestSupport.h"

#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "Ambrel/Session/GuestSession.h"
#include "Support/PrivateFolder.h"

#include <gtest/gtest.h>

namespace amb::test {
namespace {

std::filesystem::path agentProgram()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "AmbrelAgent";
}

struct RealGuest {
    PrivateFolder folder;
    std::shared_ptr<SimulatedGuestBackend> backend =
        std::make_shared<SimulatedGuestBackend>(folder / "guest", agentProgram());
    std::shared_ptr<WindowJournal> journal = std::make_shared<WindowJournal>();
    std::vector<Observation> observations;
    std::shared_ptr<GuestSession> session;

    RealGuest()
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
    EXPECT_TRUE(await(run.session->agentStatus()));

    await(run.session->stop(std::chrono::seconds(3)));
    EXPECT_EQ(run.session->phase(), GuestSession::Phase::stopped);
    EXPECT_EQ(run.session->status(), "Virtual Mac stopped");
    EXPECT_FALSE(run.backend->isRunning());
    EXPECT_EQ(run.session->link(), nullptr);
    ASSERT_EQ(run.observations.size(), 1u);
    EXPECT_TRUE(run.observations.front().get<Observation::sessionEnded>());
}

TEST(SimulatedSessionTest, TheAgentGoingAwayStopsTheSimulatedSession)
{
    RealGuest run;
    const auto link = await(run.session->ensureStarted());
    link->close();
    ASSERT_TRUE(spinUntil([&] { return run.session->phase() == GuestSession::Phase::stopped; }));
    EXPECT_EQ(run.session->status(), "Virtual Mac stopped");
    EXPECT_EQ(run.session->link(), nullptr);
    await(run.session->stop(std::chrono::seconds(3)));
}

} // namespace
} // namespace amb::test
