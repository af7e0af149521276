/*
 * Tests leaving the beta and deleting diagnostics on the server, through BetaFixture's scripted
 * service. leaveReason turns the outcome of leaveBeta into a string: the LeaveError's reason, or
 * "left" when no error is thrown. The tests check that leaving clears the queued events, strips
 * diagnostics from queued reports and resets the notice while marking a server deletion as
 * pending, and that later deleteOnServer calls and sending passes clear that mark only on success.
 */
#include "BetaFixture.h"

#include "Support/Session/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace amb::test {
namespace {

std::string leaveReason(BetaFixture& f)
{
    try {
        await(f.beta->leaveBeta());
    } catch (const BetaModel::LeaveError& error) {
        return error.reason();
    }
    return "left";
}

class BetaLeavingTest : public testing::Test {
protected:
    BetaFixture f;
    // Reads the beta record from the application model's persisted state on each call.
    BetaRecord record() const { return f.model->state->beta; }
};

TEST_F(BetaLeavingTest, LeavingOfflineClearsEverythingHereAndTheNextPassDeletesOnTheServer)
{
    f.beta->acknowledgeNotice();
    f.queueLaunches(3);
    f.beta->queue.enqueue(f.beta->makeReport(ReportTopic::other, "It froze.", true));
    ASSERT_TRUE(f.beta->queue.reports()[0].diagnostics);
    // The first delete request fails as offline, so leaving reports network while the local
    // clearing still takes place.
    f.service->script(deletePath, ScriptedService::network());

    EXPECT_EQ(leaveReason(f), "network");
    EXPECT_TRUE(f.beta->queue.events().empty());
    EXPECT_EQ(f.beta->pendingEvents.get(), 0);
    EXPECT_EQ(f.beta->generation(), 1u);
    ASSERT_EQ(f.beta->queue.reports().size(), 1u);
    EXPECT_EQ(f.beta->queue.reports()[0].diagnostics, std::nullopt);
    EXPECT_EQ(record().leftBetaAt, f.clock->now());
    EXPECT_EQ(record().noticeAcknowledgedAt, std::nullopt);
    EXPECT_EQ(record().noticeVersion, std::nullopt);
    EXPECT_EQ(record().serverDeletePending, true);
    EXPECT_FALSE(f.beta->diagnosticsOn());
    EXPECT_FALSE(f.beta->needsOnboarding());

    // The next pass sends the report, deletes on the server and empties the mark.
    f.flush();
    // Two delete requests: the failed one made while leaving and the one made by the pass.
    EXPECT_EQ(f.service->count(deletePath), 2u);
    EXPECT_EQ(f.service->calls().back().body, "{}");
    EXPECT_EQ(record().serverDeletePending, std::nullopt);
    EXPECT_TRUE(f.beta->queue.reports().empty());
    // Nothing pending: no request.
    f.flush();
    // With no deletion pending, deleteOnServer returns nullopt without a request, as the unchanged
    // count shows.
    EXPECT_EQ(await(f.beta->deleteOnServer()), std::nullopt);
    EXPECT_EQ(f.service->count(deletePath), 2u);
}

TEST_F(BetaLeavingTest, TheServersCodeIsHandedOnAndTheDeletionStaysPending)
{
    // Leaving before the notice was ever acknowledged still ends the onboarding.
    f.service->script(deletePath, ScriptedService::status(500, "internal"));
    // The three answers are used in order: the leave gets internal, the next call not_available,
    // and the bad response is reported as network.
    f.service->script(deletePath, ScriptedService::status(403, "not_available"));
    f.service->script(deletePath, ScriptedService::badResponse());
    EXPECT_EQ(leaveReason(f), "internal");
    EXPECT_EQ(record().onboardingDoneAt, f.clock->now());
    EXPECT_EQ(record().serverDeletePending, true);
    EXPECT_EQ(await(f.beta->deleteOnServer()), "not_available");
    EXPECT_EQ(await(f.beta->deleteOnServer()), "network");
    EXPECT_EQ(record().serverDeletePending, true);
    // The queue is empty now, so the default acceptance clears the mark.
    EXPECT_EQ(await(f.beta->deleteOnServer()), std::nullopt);
    EXPECT_EQ(record().serverDeletePending, std::nullopt);

    // An existing onboarding time is kept; acknowledging again leaves no deletion owed behind.
    f.clock->advance(std::chrono::seconds(5));
    f.model->state.modify([](PersistedState& s) { s.beta.serverDeletePending = true; });
    // Acknowledging does not clear the mark; the leave's delete request is then accepted by
    // default, which gives "left".
    f.beta->acknowledgeNotice();
    EXPECT_EQ(record().serverDeletePending, true);
    EXPECT_EQ(leaveReason(f), "left");
    // onboardingDoneAt keeps the time set by the first leave, five seconds back.
    EXPECT_EQ(record().onboardingDoneAt, f.clock->now() - std::chrono::seconds(5));
}

TEST_F(BetaLeavingTest, WithoutAnApplicationModelNoDeletionIsSent)
{
    f.model->state.modify([](PersistedState& s) { s.beta.serverDeletePending = true; });
    // This beta model has no app assigned, so there is no state to read the mark from and nothing
    // is sent.
    const auto alone = std::make_shared<BetaModel>(f.queueFolder(), f.defaults, f.service, f.clock, "beta",
                                                   std::vector<std::string> {"tuser"});
    EXPECT_EQ(await(alone->deleteOnServer()), std::nullopt);
    await(alone->flush());
    EXPECT_TRUE(f.service->calls().empty());
}

TEST_F(BetaLeavingTest, DeletingUnsentReportsLeavesTheEvents)
{
    f.beta->acknowledgeNotice();
    f.queueLaunches(2);
    f.beta->queue.enqueue(f.beta->makeReport(ReportTopic::other, "One.", false));
    f.beta->queue.enqueue(f.beta->makeReport(ReportTopic::other, "Two.", false));
    f.beta->refreshCounts();
    EXPECT_EQ(f.beta->pendingReports.get(), 2);
    // Only the reports are dropped; both launch events stay queued.
    f.beta->deleteUnsentReports();
    EXPECT_TRUE(f.beta->queue.reports().empty());
    EXPECT_EQ(f.beta->pendingReports.get(), 0);
    EXPECT_EQ(f.beta->queue.events().size(), 2u);
}

} // namespace
} // namespace amb::test
