/*
 * Tests the flush pass that sends queued diagnostic events as batches, queued reports and a
 * pending server deletion, using a fixture with a scripted service and a clock the test can
 * advance. A batch attempt marks the queue's in-flight id and event count and records the attempt
 * in the DiagnosticsPace keys of the defaults. The answer then drops, keeps or clears the events.
 * A leave during a batch raises generation, and the batch's later answer leaves newer events
 * alone. The tests cover each answer, a retry under the same id, the pace limits, a preview
 * without side effects, preview runs, overlapping passes and a trim during a request.
 */
#include "BetaFixture.h"

#include "AmbCore/Diagnostics/DiagnosticsBatch.h"
#include "Ambrel/Beta/DiagnosticsPace.h"
#include "Support/Session/SessionTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace amb::test {
namespace {

using InFlight = DiagnosticsQueue::InFlight;

// Reads the batch id from the JSON body of a sent request; nlohmann throws if the body isn't JSON
// or has no "batch" key.
std::string batchIDOf(const std::string& body) { return nlohmann::json::parse(body).at("batch").get<std::string>(); }

std::vector<std::string> bundleIDs(const std::vector<DiagnosticEvent>& events)
{
    std::vector<std::string> ids;
    for (const auto& event : events)
        ids.push_back(event.app()->bundleID);
    return ids;
}

// Whole days since the epoch from the fixture clock, the unit the day key is stored in.
std::int64_t today(const BetaFixture& f) { return f.seconds() / 86'400; }

class BetaSendingTest : public testing::Test {
protected:
    BetaFixture f;
    // Consent is given before each test, so observations and queueLaunches reach the queue.
    void SetUp() override { f.beta->acknowledgeNotice(); }
    std::optional<std::int64_t> stored(std::string_view key) const { return f.defaults->integer(key); }
};

TEST_F(BetaSendingTest, EachOutcomeOfABatchLeavesQueueMarkAndGenerationAsItShould)
{
    // dropped: the answer empties the queue; kept: events stay under the same in-flight id for a
    // retry; cleared: the server refused diagnostics, so consent ends and the events go.
    enum class Left { dropped, kept, cleared };
    const struct {
        const char* name;
        ScriptedService::Answer answer;
        Left left;
    } cases[] = {
        {"accepted", ScriptedService::accepted(), Left::dropped},
        {"400", ScriptedService::status(400, "bad_batch"), Left::dropped},
        {"401", ScriptedService::status(401), Left::kept},
        {"429", ScriptedService::status(429), Left::kept},
        {"503", ScriptedService::status(503), Left::kept},
        {"not_available", ScriptedService::status(403, "not_available"), Left::cleared},
        {"network", ScriptedService::network(), Left::kept},
        {"badResponse", ScriptedService::badResponse(), Left::kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so the pace counters, the queue and generation all start
        // empty.
        BetaFixture g;
        g.beta->acknowledgeNotice();
        g.queueLaunches(3);
        g.service->script(batchPath, c.answer);
        g.flush();

        const auto calls = g.service->calls();
        ASSERT_EQ(g.service->count(batchPath), 1u);
        const std::string id = batchIDOf(calls.back().body);
        EXPECT_EQ(id.size(), 22u);
        // The attempt counts against today's pace whatever the answer.
        EXPECT_EQ(g.defaults->integer(DiagnosticsPace::dayCountKey), 1);
        EXPECT_FALSE(g.beta->flushing());
        switch (c.left) {
        case Left::dropped:
            EXPECT_TRUE(g.beta->queue.events().empty());
            EXPECT_EQ(g.beta->queue.inFlight(), std::nullopt);
            EXPECT_EQ(g.beta->generation(), 0u);
            // Only an accepted batch sets lastSent; a 400 drops the events without marking a send.
            EXPECT_EQ(g.beta->lastSent.get().has_value(), std::string(c.name) == "accepted");
            break;
        case Left::kept:
            EXPECT_EQ(g.beta->queue.events().size(), 3u);
            // The in-flight mark keeps the id and the count of 3, so the next attempt resends
            // exactly these events.
            EXPECT_EQ(g.beta->queue.inFlight(), (InFlight {id, 3}));
            EXPECT_EQ(g.beta->generation(), 0u);
            EXPECT_EQ(g.beta->lastSent.get(), std::nullopt);
            break;
        case Left::cleared:
            EXPECT_TRUE(g.beta->queue.events().empty());
            EXPECT_EQ(g.beta->queue.inFlight(), std::nullopt);
            // Clearing counts as throwing events away, so generation rises to 1.
            EXPECT_EQ(g.beta->generation(), 1u);
            EXPECT_FALSE(g.beta->diagnosticsOn());
            EXPECT_FALSE(g.beta->needsOnboarding());
            EXPECT_EQ(g.model->state->beta.diagnosticsUnavailableFor, "not_available");
            break;
        }
        // pendingEvents follows the queue size in every case.
        EXPECT_EQ(g.beta->pendingEvents.get(), static_cast<std::int64_t>(g.beta->queue.events().size()));
    }
}

TEST_F(BetaSendingTest, AFailedBatchIsSentAgainUnderItsIdentifierFromTheSameEvents)
{
    // The 503 leaves both first events in flight; the later event arrives afterwards, and 61 s
    // passes the one-minute pace.
    f.queueLaunches(2, "com.example.first");
    f.service->script(batchPath, ScriptedService::status(503));
    f.flush();
    f.queueLaunches(1, "com.example.later");
    f.advance(std::chrono::seconds(61));
    f.flush();

    const auto calls = f.service->calls();
    ASSERT_EQ(calls.size(), 2u);
    // Identical bodies: the retry reuses the batch id and only the two events in flight, not the
    // later one.
    EXPECT_EQ(calls[0].body, calls[1].body);
    // The second attempt was counted too.
    EXPECT_EQ(f.defaults->value(DiagnosticsPace::lastBatchKey),
              std::chrono::duration<double>(f.clock->now().time_since_epoch()).count());
    // The retry went through: the two sent events are gone, the later one stays and lastSent is
    // now.
    EXPECT_EQ(bundleIDs(f.beta->queue.events()), std::vector<std::string> {"com.example.later"});
    EXPECT_EQ(f.beta->lastSent.get(), f.clock->now());
}

TEST_F(BetaSendingTest, ThePaceAllowsOneAttemptPerMinuteAndFortyEightADay)
{
    f.queueLaunches(1);
    // A fresh day, so this first attempt starts the day count.
    f.toNextDay();
    f.service->script(batchPath, ScriptedService::status(503));
    f.flush();
    ASSERT_EQ(f.service->count(batchPath), 1u);
    EXPECT_EQ(stored(DiagnosticsPace::dayKey), today(f));

    // 30 s later: reports and the deletion go, the batch waits.
    f.beta->queue.enqueue(f.beta->makeReport(ReportTopic::other, "It froze.", false));
    // A pending deletion makes the pass send a deletion request, which the batch pace does not
    // hold back.
    f.model->state.modify([](PersistedState& s) { s.beta.serverDeletePending = true; });
    f.advance(std::chrono::seconds(30));
    f.flush();
    EXPECT_EQ(f.service->count(reportPath), 1u);
    EXPECT_EQ(f.service->count(deletePath), 1u);
    // Still one batch: only 30 s have passed since the last attempt.
    EXPECT_EQ(f.service->count(batchPath), 1u);

    // 47 attempts today: the 48th goes; then none until the day changes.
    f.advance(std::chrono::seconds(31));
    // 61 s after the first attempt, with the count set to 47, so this attempt is the 48th and last
    // allowed today.
    f.defaults->set(DiagnosticsPace::dayCountKey, 47);
    f.service->script(batchPath, ScriptedService::status(503));
    f.flush();
    EXPECT_EQ(f.service->count(batchPath), 2u);
    EXPECT_EQ(stored(DiagnosticsPace::dayCountKey), 48);
    // 120 s is well past the minute, yet the daily limit of 48 holds the batch back.
    f.advance(std::chrono::seconds(120));
    f.flush();
    EXPECT_EQ(f.service->count(batchPath), 2u);
    // Another stored day counts nothing against today.
    f.defaults->set(DiagnosticsPace::dayKey, today(f) - 1);
    // With the stored day set to yesterday the count starts over, and this attempt is today's
    // first.
    f.flush();
    EXPECT_EQ(f.service->count(batchPath), 3u);
    EXPECT_EQ(stored(DiagnosticsPace::dayCountKey), 1);
}

TEST_F(BetaSendingTest, ALastAttemptInTheFutureBlocksUntilTheClockPassedItByAMinute)
{
    f.queueLaunches(1);
    const double future = static_cast<double>(f.seconds()) + 3600;
    f.defaults->set(DiagnosticsPace::lastBatchKey, future);
    f.flush();
    // 3659 s later the clock is 59 s past the stored time, still short of a minute.
    f.advance(std::chrono::seconds(3600 + 59));
    f.flush();
    EXPECT_EQ(f.service->count(batchPath), 0u);
    // Two more seconds put it 61 s past the stored time, so the batch goes.
    f.advance(std::chrono::seconds(2));
    f.flush();
    EXPECT_EQ(f.service->count(batchPath), 1u);
}

TEST_F(BetaSendingTest, ABatchOfOnlyRefusedEventsIsDroppedUnsentAndUncounted)
{
    // Written past the queue's own check: an event the batcher refuses (outside the time window).
    std::filesystem::create_directories(f.queueFolder());
    writeText(f.queueFolder() / "events.json",
              R"([{"type":"app","at":1,"bundleID":"com.example.old","outcome":"launches"}])");
    // Refused events alone produce no batch to preview.
    EXPECT_EQ(f.beta->preview(), std::nullopt);
    f.flush();
    // No request and no day count, since nothing was sent; the refused event is still removed from
    // the queue.
    EXPECT_EQ(f.service->count(batchPath), 0u);
    EXPECT_TRUE(f.beta->queue.events().empty());
    EXPECT_EQ(stored(DiagnosticsPace::dayCountKey), std::nullopt);
}

TEST_F(BetaSendingTest, APreviewShowsTheNextBatchAndWritesNothing)
{
    EXPECT_EQ(f.beta->preview(), std::nullopt);
    f.queueLaunches(2);
    // The file's content is kept to show that preview writes nothing to disk.
    const auto before = readText(f.queueFolder() / "events.json");
    const auto shown = f.beta->preview();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->events, 2);
    // pretty is indented JSON with an "app" key at two spaces.
    EXPECT_NE(shown->pretty.find("\n  \"app\""), std::string::npos);
    // Previewing marks no batch in flight and counts no attempt.
    EXPECT_EQ(f.beta->queue.inFlight(), std::nullopt);
    EXPECT_EQ(readText(f.queueFolder() / "events.json"), before);
    EXPECT_EQ(stored(DiagnosticsPace::dayCountKey), std::nullopt);

    f.flush();
    ASSERT_EQ(f.service->count(batchPath), 1u);
    // bytes matches the size of the body the next flush actually sends.
    EXPECT_EQ(shown->bytes, static_cast<std::int64_t>(f.service->calls()[0].body.size()));
}

TEST(BetaPreviewRunTest, APreviewRunSendsReportsAndTheDeletionButNoBatch)
{
    // With true as the second argument the fixture runs the pass as a preview run: reports and the
    // deletion go but the batch does not.
    BetaFixture f("beta", true);
    f.beta->acknowledgeNotice();
    f.queueLaunches(2);
    f.beta->queue.enqueue(f.beta->makeReport(ReportTopic::other, "It froze.", false));
    f.model->state.modify([](PersistedState& s) { s.beta.serverDeletePending = true; });
    f.flush();
    EXPECT_EQ(f.service->count(reportPath), 1u);
    EXPECT_EQ(f.service->count(deletePath), 1u);
    EXPECT_EQ(f.service->count(batchPath), 0u);
    // The events stay queued for a later pass.
    EXPECT_EQ(f.beta->queue.events().size(), 2u);
}

TEST_F(BetaSendingTest, OnlyOnePassRunsAndALeaveDuringItsBatchDropsNothingLater)
{
    f.queueLaunches(3, "com.example.first");
    // hold keeps the batch request open until release, so the pass stays in progress.
    f.service->hold(batchPath);
    // start runs the pass without waiting, and waitUntilHeld confirms it reached the held request.
    const Running pass = start(f.beta->flush());
    ASSERT_TRUE(f.service->waitUntilHeld());
    EXPECT_TRUE(f.beta->flushing());

    // A second pass returns at once.
    await(f.beta->flush());
    EXPECT_EQ(f.service->count(batchPath), 1u);

    // The tester leaves and joins again while the batch is out; the new events must stay.
    await(f.beta->leaveBeta());
    // Leaving throws the three in-flight events away and raises generation to 1.
    EXPECT_EQ(f.beta->generation(), 1u);
    f.beta->acknowledgeNotice();
    // New events are queued after rejoining, while the old batch is still open.
    f.queueLaunches(2, "com.example.after");
    f.service->release();
    ASSERT_TRUE(pass.finish());
    EXPECT_FALSE(*pass.error);
    // The old batch's answer arrives after the leave, so it removes nothing: both new events
    // remain and lastSent stays unset.
    EXPECT_EQ(bundleIDs(f.beta->queue.events()), (std::vector<std::string> {"com.example.after", "com.example.after"}));
    EXPECT_EQ(f.beta->lastSent.get(), std::nullopt);
    EXPECT_FALSE(f.beta->flushing());
}

// The 501st event trims the oldest while the first 200 are out: accepted or refused for good, exactly the
// 199 sent events still queued go.
TEST(BetaTrimTest, ATrimDuringTheRequestDropsOnlyTheSentEventsStillQueued)
{
    // An accepted answer and a 400 both remove the sent events, and the trim must not make either
    // remove more than the 199 still queued.
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "accepted" : "400");
        BetaFixture f;
        f.beta->acknowledgeNotice();
        std::vector<DiagnosticEvent> full;
        for (int i = 0; i < 500; ++i) {
            AppOutcome launched;
            launched.bundleID = "com.example.app" + std::to_string(i);
            full.emplace_back(launched, f.seconds());
        }
        // 500 events are written straight to the file, so the queue is full at once.
        writeText(f.queueFolder() / "events.json", nlohmann::json(writeJson(full)).dump());
        f.service->script(batchPath, accepted ? ScriptedService::accepted() : ScriptedService::status(400));
        f.service->hold(batchPath);
        const Running pass = start(f.beta->flush());
        ASSERT_TRUE(f.service->waitUntilHeld());
        const std::string id = batchIDOf(f.service->calls().back().body);
        // A batch takes the oldest 200 events.
        EXPECT_EQ(f.beta->queue.inFlight(), (InFlight {id, 200}));
        // The 501st event trims app0, one of the events in flight, so the in-flight count falls to
        // 199.
        f.beta->observe(Observation::launched {"com.example.newest"});
        EXPECT_EQ(f.beta->queue.inFlight(), (InFlight {id, 199}));
        f.service->release();
        ASSERT_TRUE(pass.finish());

        const auto left = bundleIDs(f.beta->queue.events());
        // 500 + 1 new − 1 trimmed − 199 sent = 301, which leaves app200 to app499 and the newest
        // event.
        ASSERT_EQ(left.size(), 301u);
        EXPECT_EQ(left.front(), "com.example.app200");
        EXPECT_EQ(left.back(), "com.example.newest");
        EXPECT_EQ(f.beta->queue.inFlight(), std::nullopt);
        EXPECT_EQ(f.beta->lastSent.get().has_value(), accepted);
    }
}

} // namespace
} // namespace amb::test
