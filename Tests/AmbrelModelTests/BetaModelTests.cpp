/*
 * Exercises BetaModel through a BetaFixture that connects it to an application model, a clock, a
 * scripted service and an on-disk event queue. The tests cover consent through the notice, leaving
 * and a server refusal. They also cover observations, which always fill the checklist but reach
 * the queue only with diagnostics on, and answers that report a verdict once per change. The rest
 * cover facts read from the application model and the rules that throw events away when
 * diagnostics are off. Each test changes the persisted BetaRecord through the model's state and
 * reads it back through record(), so that record is the state the steps share.
 */
#include "BetaFixture.h"

#include "AmbCore/Diagnostics/DiagnosticsSchema.h"

#include <gtest/gtest.h>

namespace amb::test {
namespace {

using Value = BetaAnswer::Value;
using Outcome = AppOutcome::Outcome;

// Bundle ID reused as the app that is launched, answered and kept across these tests.
const std::string editor = "com.example.editor";

// Keeps only events that carry an app part, in queue order; any other event in the queue drops out
// of the comparison.
std::vector<Outcome> outcomesOf(const std::vector<DiagnosticEvent>& events)
{
    std::vector<Outcome> out;
    for (const auto& event : events)
        if (event.app())
            out.push_back(event.app()->outcome);
    return out;
}

// Gives each test a fresh BetaFixture; record() returns a copy of the persisted beta record, so
// each call sees the latest change.
class BetaModelTest : public testing::Test {
protected:
    BetaFixture f;
    BetaRecord record() const { return f.model->state->beta; }
    // A fresh record and queue, with the notice acknowledged or not.
    void startOver(bool diagnosticsOn)
    {
        // Resetting the whole record also removes consent, so diagnosticsOn() stays false unless
        // the notice is acknowledged again below.
        f.model->state.modify([](PersistedState& s) { s.beta = {}; });
        // The queue is kept apart from the persisted state, so events left by the previous loop
        // pass must be cleared separately.
        f.beta->queue.clearEvents();
        if (diagnosticsOn)
            f.beta->acknowledgeNotice();
    }
    // Lets a test set record fields directly through state.modify, the same path startOver uses to
    // reset the record.
    void editRecord(const std::function<void(BetaRecord&)>& change)
    {
        f.model->state.modify([&](PersistedState& state) { change(state.beta); });
    }
};

TEST_F(BetaModelTest, TheReleaseChannelIgnoresTheRecord)
{
    // Only the channel "beta" that the fixture models use counts as beta; the match is exact, so a
    // capitalised "Beta" and an empty channel behave like "release".
    for (const char* channel : {"release", "Beta", ""}) {
        SCOPED_TRACE(channel);
        const auto release = f.makeBeta(channel);
        // Consent is written into the shared record through f.beta, and the release model must
        // still ignore it.
        f.beta->acknowledgeNotice();
        EXPECT_FALSE(release->isBeta());
        EXPECT_FALSE(release->diagnosticsOn());
        EXPECT_FALSE(release->needsOnboarding());
        // Nothing is collected, and the rules clear what a beta build left behind.
        release->observe(Observation::launched {editor});
        EXPECT_EQ(release->pendingEvents.get(), 0);
        // The queue folder is shared, so events queued here sit where a beta build would leave
        // them, and the release model's rules must empty it.
        f.queueLaunches(2);
        release->enforceBetaRules();
        EXPECT_TRUE(release->queue.events().empty());
    }
    // The channel the build reports is "release", whatever channel each model is constructed with.
    EXPECT_EQ(BetaModel::builtChannel(), "release");
}

TEST_F(BetaModelTest, ConsentMovesThroughNoticeLeaveAndRefusal)
{
    // Never onboarded.
    EXPECT_TRUE(f.beta->isBeta());
    EXPECT_FALSE(f.beta->diagnosticsOn());
    EXPECT_TRUE(f.beta->needsOnboarding());

    // An acknowledged older notice: off, and the notice is due again.
    editRecord([](BetaRecord& r) {
        // A notice acknowledged under a version other than DiagnosticsSchema::noticeVersion does
        // not count as consent, so the notice is due again.
        r.noticeAcknowledgedAt = Timestamp {};
        r.noticeVersion = "2020-01-01";
        r.onboardingDoneAt = Timestamp {};
    });
    EXPECT_FALSE(f.beta->diagnosticsOn());
    EXPECT_TRUE(f.beta->needsOnboarding());
    // Acknowledging stamps the current notice version and the clock's now, which brings
    // diagnostics back on.
    f.beta->acknowledgeNotice();
    EXPECT_TRUE(f.beta->diagnosticsOn());
    EXPECT_FALSE(f.beta->needsOnboarding());
    EXPECT_EQ(record().noticeVersion, std::string(DiagnosticsSchema::noticeVersion));
    EXPECT_EQ(record().onboardingDoneAt, Timestamp {}); // an existing time is kept
    EXPECT_EQ(record().noticeAcknowledgedAt, f.clock->now());
    // Saved with the persisted state.
    EXPECT_NE(readText(f.stateFile()).find(std::string(DiagnosticsSchema::noticeVersion)), std::string::npos);

    // Left: off, and the notice stays away.
    editRecord([](BetaRecord& r) { r.leftBetaAt = Timestamp {}; });
    // leftBetaAt alone turns diagnostics off and keeps the notice away, even though the
    // acknowledged version is now current.
    EXPECT_FALSE(f.beta->diagnosticsOn());
    EXPECT_FALSE(f.beta->needsOnboarding());
    // Acknowledging again is the way back in: it clears leftBetaAt.
    f.beta->acknowledgeNotice();
    EXPECT_EQ(record().leftBetaAt, std::nullopt);
    EXPECT_TRUE(f.beta->diagnosticsOn());

    // The server's refusal keeps diagnostics off for good without bringing the notice back.
    editRecord([](BetaRecord& r) { r.diagnosticsUnavailableFor = "not_available"; });
    // Acknowledging cannot override diagnosticsUnavailableFor; the refusal string stays in the
    // record.
    f.beta->acknowledgeNotice();
    EXPECT_FALSE(f.beta->diagnosticsOn());
    EXPECT_FALSE(f.beta->needsOnboarding());
    EXPECT_EQ(record().diagnosticsUnavailableFor, "not_available");
}

TEST_F(BetaModelTest, WithoutAnApplicationModelNothingIsReadOrWritten)
{
    // Constructed without the application model, this model has no persisted record to read or
    // write, so consent, facts and observations all come back as empty defaults.
    const auto alone = std::make_shared<BetaModel>(f.queueFolder(), f.defaults, f.service, f.clock, "beta",
                                                   std::vector<std::string> {"tuser"});
    alone->acknowledgeNotice();
    EXPECT_EQ(alone->stored(), BetaRecord {});
    EXPECT_FALSE(alone->diagnosticsOn());
    EXPECT_EQ(alone->facts(), BetaChecklist::Facts {});
    alone->observe(Observation::firstWindow {editor, 10});
    // The fixture's own record must be untouched by the lone model's acknowledgement and
    // observation.
    EXPECT_EQ(record(), BetaRecord {});
}

TEST_F(BetaModelTest, ObservationsFillTheChecklistAlwaysAndTheQueueOnlyWithDiagnostics)
{
    // Each pass starts over, so the same checklist results are checked with and without consent.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "diagnostics on" : "diagnostics off");
        startOver(on);
        ASSERT_EQ(f.beta->diagnosticsOn(), on);

        f.beta->observe(Observation::launched {editor});
        // A failed launch adds nothing to opened but is queued as a noLaunch outcome when
        // diagnostics are on.
        f.beta->observe(Observation::launchFailed {"com.example.broken", "E42"});
        f.beta->observe(Observation::firstWindow {editor, 850});
        f.beta->observe(Observation::appUsed {editor, 700});
        // The later, smaller report does not change the stored 700: it is neither added (1000) nor
        // written over (300).
        f.beta->observe(Observation::appUsed {editor, 300});
        f.beta->observe(Observation::resumed {true, {editor, "com.example.other"}});
        // Only a resumed observation flagged true adds its apps; com.example.never stays out of
        // the resumed set.
        f.beta->observe(Observation::resumed {false, {"com.example.never"}});

        const auto& checklist = record().checklist;
        EXPECT_EQ(checklist.opened, std::set<std::string> {editor});
        EXPECT_EQ(checklist.useSeconds, (std::map<std::string, std::int64_t> {{editor, 700}}));
        EXPECT_EQ(checklist.resumed, (std::set<std::string> {editor, "com.example.other"}));

        const auto events = f.beta->queue.events();
        // pendingEvents mirrors the queue size in both modes, so it is 0 with diagnostics off.
        EXPECT_EQ(f.beta->pendingEvents.get(), static_cast<std::int64_t>(events.size()));
        if (!on) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        // appUsed and resumed fill only the checklist, so three of the seven observations become
        // queue events.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(outcomesOf(events), (std::vector<Outcome> {Outcome::launches, Outcome::noLaunch, Outcome::windowsDraw}));
        EXPECT_EQ(events[1].app()->bundleID, "com.example.broken");
        EXPECT_EQ(events[2].app()->ttfwMs, 850);
        EXPECT_EQ(events[2].app()->arch, "x86_64");
        // Events are stamped with the fixture clock's current time in the unit f.seconds() gives.
        EXPECT_EQ(events[0].at(), f.seconds());
    }
}

TEST_F(BetaModelTest, SleepAndWakeAreCountedPerSessionAndResetAtItsEnd)
{
    f.beta->acknowledgeNotice();
    f.beta->observe(Observation::slept {false});
    EXPECT_EQ(f.beta->sleepWake(), (BetaModel::SleepWake {1, 0}));
    f.beta->observe(Observation::slept {true});
    f.beta->observe(Observation::resumed {false, {}});
    EXPECT_EQ(f.beta->sleepWake(), (BetaModel::SleepWake {3, 1}));
    // Ending the session resets both counters to zero whether or not a summary is queued.
    f.beta->observe(Observation::sessionEnded {600, 2, true});
    EXPECT_EQ(f.beta->sleepWake(), (BetaModel::SleepWake {0, 0}));
    // This computer is no Mac model the schema knows: no session summary is queued.
    EXPECT_TRUE(f.beta->queue.events().empty());
}

TEST_F(BetaModelTest, AppOutcomesCarryTheKeptAppsVersion)
{
    const auto bundle = f.root.path() / "Editor.app";
    // A minimal Info.plist whose short version string is the value the editor's events must carry.
    writeText(bundle / "Contents/Info.plist",
              R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
              R"(<key>CFBundleShortVersionString</key><string>3.2.1</string></dict></plist>)");
    // Recording the bundle path as a migrated app is what lets the model find the Info.plist from
    // the editor's bundle ID.
    f.model->state.modify([&](PersistedState& s) {
        MigratedApp kept;
        kept.bundleID = editor;
        kept.originalPath = bundle.string();
        s.migrated.push_back(kept);
    });
    f.beta->acknowledgeNotice();
    f.beta->observe(Observation::launched {editor});
    f.beta->observe(Observation::launched {"com.example.unkept"});
    const auto events = f.beta->queue.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].app()->version, "3.2.1");
    // An app with no migrated entry still gets its event, just without a version.
    EXPECT_EQ(events[1].app()->version, std::nullopt);
}

TEST_F(BetaModelTest, AnswersRecordEventsAndAVerdictOncePerChange)
{
    // The IDs used here must name known checklist steps, since step() is dereferenced without a
    // check.
    const auto step = [](const char* id) { return *BetaChecklist::step(id); };
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "diagnostics on" : "diagnostics off");
        startOver(on);
        // The firstWindow event is cleared at once, so the queue afterwards holds only events
        // caused by answers.
        f.beta->observe(Observation::firstWindow {editor, 100});
        f.beta->queue.clearEvents();

        f.beta->answer(step("typing"), editor, Value::skipped);
        f.beta->answer(step("mac"), std::nullopt, Value::works);
        // Moving typing from skipped to works queues inputWorks; the skipped answer and the global
        // mac answer queue nothing.
        f.beta->answer(step("typing"), editor, Value::works);
        f.beta->answer(step("activation"), editor, Value::notNeeded);
        f.beta->answer(step("save"), editor, Value::works);
        f.beta->answer(step("menus"), editor, Value::works);
        // No verdict has been reported while tenMinutes is still unanswered.
        EXPECT_EQ(record().checklist.reportedVerdicts.count(editor), 0u);
        f.beta->answer(step("tenMinutes"), editor, Value::works); // the verdict becomes "pass"
        f.beta->answer(step("sharp"), editor, Value::works);      // still "pass": nothing more
        f.beta->answer(step("save"), editor, Value::problem);     // "fail"
        // Activation moving from notNeeded to works queues needsActivation, the last of the four
        // outcomes expected below.
        f.beta->answer(step("activation"), editor, Value::works);

        // Only the latest reported verdict is kept per app, and it is recorded with diagnostics on
        // or off.
        EXPECT_EQ(record().checklist.reportedVerdicts, (std::map<std::string, std::string> {{editor, "fail"}}));
        EXPECT_EQ(record().checklist.global.at("mac").value, Value::works);
        // Each answer keeps the clock time it was given.
        EXPECT_EQ(record().checklist.apps.at(editor).at("typing").at, f.clock->now());
        const auto told = outcomesOf(f.beta->queue.events());
        if (on)
            EXPECT_EQ(told, (std::vector<Outcome> {Outcome::inputWorks, Outcome::worksOverall, Outcome::brokenOverall,
                                                   Outcome::needsActivation}));
        else
            EXPECT_TRUE(told.empty());
    }

    // Clearing keeps the app's map and the reported verdict.
    f.beta->clearAnswer(step("save"), editor);
    // Clearing the only global answer leaves the global map empty.
    f.beta->clearAnswer(step("mac"), std::nullopt);
    // Clearing for an app that was never answered creates no entry for it.
    f.beta->clearAnswer(step("save"), std::string("com.example.unanswered"));
    EXPECT_EQ(record().checklist.apps.at(editor).count("save"), 0u);
    EXPECT_EQ(record().checklist.apps.count("com.example.unanswered"), 0u);
    EXPECT_TRUE(record().checklist.global.empty());
    EXPECT_EQ(record().checklist.reportedVerdicts.at(editor), "fail");
}

TEST_F(BetaModelTest, FactsComeFromTheApplicationModel)
{
    // HostCapabilities is filled in order; the last field is 100 GiB, written as 100 << 30 bytes.
    f.model->host.set(HostCapabilities {true, 27, 8, std::uint64_t(16) << 30, std::uint64_t(100) << 30});
    f.model->vmInstalled.set(true);
    f.model->state.modify([&](PersistedState& s) {
        // Setting agentFirstHelloAt is enough for agentSaidHello.
        s.guestSetup.agentFirstHelloAt = Timestamp {};
        // Two default-constructed migrated entries count as two kept apps.
        s.migrated.resize(2);
        s.beta.checklist.useSeconds[editor] = 5;
    });
    const auto facts = f.beta->facts();
    EXPECT_EQ(facts.hostOK, true);
    EXPECT_FALSE(facts.restoreImageDownloaded);
    EXPECT_TRUE(facts.vmInstalled);
    EXPECT_TRUE(facts.agentSaidHello);
    EXPECT_FALSE(facts.setupCompleted);
    EXPECT_EQ(facts.keptApps, 2);
    EXPECT_EQ(facts.appUseSeconds.at(editor), 5);
    // One byte below 100 GiB in the last field turns hostOK false, so exactly 100 << 30 is the
    // lowest value that passes.
    f.model->host.set(HostCapabilities {true, 27, 8, std::uint64_t(16) << 30, (std::uint64_t(100) << 30) - 1});
    EXPECT_EQ(f.beta->facts().hostOK, false);
}

TEST_F(BetaModelTest, TheRulesClearEventsAndStripReportsOnlyWhenDiagnosticsAreOff)
{
    f.beta->acknowledgeNotice();
    f.queueLaunches(3);
    // A queued report built from the current events carries them as its diagnostics part.
    f.beta->queue.enqueue(ProblemReport(std::nullopt, ProblemReport::Category::app, "text", {"1", "2"}, f.beta->queue.events()));
    // With consent given the rules change nothing; generation counts the times queued events were
    // thrown away and starts at 0.
    f.beta->enforceBetaRules();
    EXPECT_EQ(f.beta->queue.events().size(), 3u);
    EXPECT_EQ(f.beta->generation(), 0u);

    editRecord([](BetaRecord& r) { r.leftBetaAt = Timestamp {}; });
    // Once the tester has left, the rules empty the queue, raise generation and strip diagnostics
    // from queued reports while keeping the reports.
    f.beta->enforceBetaRules();
    EXPECT_TRUE(f.beta->queue.events().empty());
    EXPECT_EQ(f.beta->pendingEvents.get(), 0);
    EXPECT_EQ(f.beta->generation(), 1u);
    ASSERT_EQ(f.beta->queue.reports().size(), 1u);
    EXPECT_EQ(f.beta->queue.reports()[0].diagnostics, std::nullopt);

    // An empty event queue: nothing to throw away, `generation` stays.
    f.beta->enforceBetaRules();
    EXPECT_EQ(f.beta->generation(), 1u);
}

} // namespace
} // namespace amb::test
