/*
 * Exercises DiagnosticsBatcher::next, which builds one batch from the front of an event queue and
 * reports how many events it consumed along with the encoded data to send. The tests show the
 * limits it keeps: at most 200 events, an encoded size held under sizeBudget, events refused by
 * DiagnosticsGuard dropped but still counted as consumed, and the first event given up when the
 * whole batch fails validation. Helpers build setup events and app events of an exact compact size
 * by growing the bundle identifier one label at a time. The last test checks that compact encode
 * equals what next sends and that pretty encode parses to the same JSON.
 */
#include "AmbCore/Diagnostics/DiagnosticsBatcher.h"
#include "AmbCore/Diagnostics/DiagnosticsGuard.h"
#include "AmbCore/Diagnostics/DiagnosticsJson.h"
#include "AmbCore/Diagnostics/DiagnosticsValidator.h"
#include "DiagnosticsSamples.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

namespace B = DiagnosticsBatcher;
constexpr std::int64_t now = test::diagnosticsNoon;
const std::string id = "AbCdEfGhIjKlMnOpQrStUw";
// Personal values the guard searches for; events naming them are refused.
const std::vector<std::string> personal = {"tuser"};

std::vector<DiagnosticEvent> steps(std::size_t count, std::int64_t at = now)
{
    std::vector<DiagnosticEvent> events;
    // Setup events that differ only in their position value, all stamped at the given time.
    for (std::size_t i = 0; i < count; ++i)
        events.push_back({SetupStep{SetupStep::Step::install, SetupStep::Status::ok, static_cast<std::int64_t>(i), {}}, at});
    return events;
}

// The largest app events the schema lets through are a few hundred bytes; their size is set through
// the labels of the bundle identifier.
AppOutcome fullOutcome(std::string bundleID)
{
    return {std::move(bundleID), "1.0 (" + std::string(33, '9') + ")", "x86_64", AppOutcome::Outcome::crash, 600'000,
            CrashSignature::make("EXC_" + std::string(36, 'X'), "SIGABCDEFGH", {"frame"})};
}

// Size of the compact encoding, the measure these tests use to reach the budget exactly.
std::size_t sizeOf(const DiagnosticEvent& event) { return DiagnosticsJson::encodeCompact(event)->size(); }

// The +2 keeps every label the size loop adds at least one character long, since one label costs a
// dot plus its characters.
const std::size_t smallest = sizeOf({fullOutcome("a.b"), now}) + 2;
const std::size_t largest = sizeOf({fullOutcome("a.b"), now}) + 152;

// An app event whose compact encoding is exactly `bytes` long, `bytes` within smallest…largest.
DiagnosticEvent appEventOfSize(std::size_t bytes)
{
    std::string bundleID = "a.b";
    // extra is the number of bytes still to add; each label costs a dot plus label - 1 characters,
    // so label counts the dot.
    std::size_t extra = bytes - sizeOf({fullOutcome(bundleID), now});
    while (extra > 0) {
        std::size_t label = std::min<std::size_t>(extra, 64);
        // Never leaves exactly one byte, which could only become a bare dot: with extra 65 the
        // loop takes 63 rather than 64, leaving 2 for a final one-character label.
        if (extra - label == 1)
            --label;
        bundleID += "." + std::string(label - 1, 'x');
        extra -= label;
    }
    DiagnosticEvent event(fullOutcome(bundleID), now);
    // Confirms the labels added exactly the planned bytes, so the budget arithmetic below holds.
    EXPECT_EQ(sizeOf(event), bytes);
    return event;
}

std::optional<B::Next> nextOf(const std::vector<DiagnosticEvent>& events)
{
    return B::next(events, test::sampleApp(), now, id, personal);
}

TEST(DiagnosticsBatcherWalk, TakesAtMostTwoHundredEventsAtATime)
{
    // An empty queue gives no batch at all.
    EXPECT_FALSE(nextOf({}));
    const auto events = steps(250);
    const auto first = nextOf(events);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->consumed, 200u);
    EXPECT_EQ(first->batch.events, std::vector<DiagnosticEvent>(events.begin(), events.begin() + 200));
    EXPECT_EQ(first->batch.batch, id);
    EXPECT_EQ(first->batch.consent.version(), "2026-10-05");
    EXPECT_TRUE(first->batch.consent.diagnostics());
    // The data sent must pass the full batch validator.
    EXPECT_NO_THROW(DiagnosticsValidator::validateBatch(first->data, now));

    const auto second = nextOf(std::vector<DiagnosticEvent>(events.begin() + 200, events.end()));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->consumed, 50u);
    EXPECT_EQ(second->batch.events.size(), 50u);
}

TEST(DiagnosticsBatcherWalk, StopsAtTheSizeBudget)
{
    // base is the encoded size of a batch with no events.
    const std::size_t base = B::encode(test::sampleBatch({}), false).size();
    // Filler events, each costing its size and a comma, and a last event that brings the estimate to
    // exactly 65,024 bytes.
    for (std::size_t size = largest; size >= smallest; --size) {
        // fit is how many filler events of this size, each with its comma, fit under the budget;
        // left is the room that remains for one last event.
        const std::size_t fit = (B::sizeBudget - base) / (size + 1);
        const std::size_t left = B::sizeBudget - base - fit * (size + 1);
        // Skips sizes that would need 200 or more fillers, so the event cap is reached first, or
        // that leave a remainder no single app event can fill.
        if (fit >= 200 || left < smallest + 2 || left > largest + 1)
            continue;
        std::vector<DiagnosticEvent> edge(fit, appEventOfSize(size));
        for (const auto& event : edge)
            ASSERT_TRUE(DiagnosticsGuard::check(event, personal, now));
        edge.push_back(appEventOfSize(left - 1));
        // A trailing event that cannot fit, showing the batch stops instead of skipping ahead.
        edge.push_back(test::setupEvent());
        auto next = nextOf(edge);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->consumed, fit + 1);
        // The estimate counts a comma after every event, but the last one has none, so the data is
        // one byte short of the budget.
        EXPECT_EQ(next->data.size(), B::sizeBudget - 1);

        // One byte more and the last event waits for the next batch.
        edge[fit] = appEventOfSize(left);
        next = nextOf(edge);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->consumed, fit);
        EXPECT_EQ(next->batch.events.size(), fit);
        EXPECT_NO_THROW(DiagnosticsValidator::validateBatch(next->data, now));
        return;
    }
    FAIL() << "no filler size reaches the edge";
}

TEST(DiagnosticsBatcherWalk, ConsumesRefusedEventsAndGivesUpOversizedOnes)
{
    std::vector<DiagnosticEvent> three = steps(3);
    // The middle event names a personal value, so it is dropped but still counted as consumed.
    three[1] = test::appEvent("com.tuser.diary");
    auto next = nextOf(three);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->consumed, 3u);
    EXPECT_EQ(next->batch.events, (std::vector<DiagnosticEvent>{three[0], three[2]}));

    const std::vector<DiagnosticEvent> refused(5, test::appEvent("com.tuser.diary"));
    next = nextOf(refused);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->consumed, 5u);
    EXPECT_TRUE(next->batch.events.empty());
    // With every event refused, a batch is still returned, with consumed 5 and the encoded empty
    // batch as its data.
    EXPECT_EQ(next->data, B::encode(next->batch, false));

    // No event the schema allows is larger than the budget: one that is, is refused and consumed.
    auto huge = test::appEvent("com.example.app");
    AppOutcome outcome = *huge.app();
    // A bundle id over 70,000 characters makes this one event larger than the whole budget.
    outcome.bundleID += "." + std::string(70000, 'x');
    next = nextOf({DiagnosticEvent(outcome, now), test::setupEvent()});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->consumed, 2u);
    EXPECT_EQ(next->batch.events, (std::vector<DiagnosticEvent>{test::setupEvent()}));
}

TEST(DiagnosticsBatcherWalk, GivesUpTheFirstEventWhenTheWholeBatchIsRefused)
{
    // Each event passes alone, but the batch identifier breaks the schema of the whole batch.
    const auto next = B::next(steps(4), test::sampleApp(), now, "not an id", personal);
    ASSERT_TRUE(next);
    // Only the first event is given up, so the others remain for a later call.
    EXPECT_EQ(next->consumed, 1u);
    EXPECT_TRUE(next->batch.events.empty());
    EXPECT_EQ(next->data, B::encode(next->batch, false));
}

TEST(DiagnosticsBatcherEncode, CompactIsWhatNextSendsAndPrettyIsReadable)
{
    std::vector<DiagnosticEvent> events = steps(2);
    events.push_back(test::fullSessionEvent());
    const auto next = nextOf(events);
    ASSERT_TRUE(next);
    EXPECT_EQ(B::encode(next->batch, false), next->data);
    // Non-pretty encode matches DiagnosticsJson's compact form byte for byte.
    EXPECT_EQ(*DiagnosticsJson::encodeCompact(next->batch), next->data);

    auto batch = next->batch;
    batch.app.version = "1.0/beta";
    const std::string compact = B::encode(batch, false);
    const std::string pretty = B::encode(batch, true);
    // Compact output escapes slashes; pretty output writes them plainly yet parses to the same
    // JSON.
    EXPECT_NE(compact.find(R"("1.0\/beta")"), std::string::npos);
    EXPECT_NE(pretty.find(R"("1.0/beta")"), std::string::npos);
    EXPECT_EQ(pretty.find("\\/"), std::string::npos);
    EXPECT_NE(pretty.find("\n  \"app\" : {"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(pretty), nlohmann::json::parse(compact));
    // A backslash before a slash stays an escaped backslash.
    batch.app.version = "a\\/b";
    EXPECT_EQ(nlohmann::json::parse(B::encode(batch, true))["app"]["version"], "a\\/b");

    auto broken = batch;
    SessionMetrics metrics = *test::sessionEvent().session();
    metrics.stream = SessionMetrics::Stream{std::nan(""), {}, {}, {}};
    broken.events = {DiagnosticEvent(metrics, now)};
    // A NaN in the stream metrics cannot be encoded, and encode reports this as an empty string in
    // both forms.
    EXPECT_EQ(B::encode(broken, false), "");
    EXPECT_EQ(B::encode(broken, true), "");
}

} // namespace
} // namespace amb
