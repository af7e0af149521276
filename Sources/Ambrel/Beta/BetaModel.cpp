/*
 * Keeps the beta tester's record and diagnostics. The record lives in the app model's persisted
 * state, reached through the weak `app` pointer. Each change goes through changeRecord: it reads
 * the record, edits a copy and writes it back with a save, and it does nothing once the model is
 * gone. Observations feed the checklist in the record and, only while diagnosticsOn holds, events
 * in the queue; refreshCounts mirrors the queue's sizes after changes. Sleep and wake counts build
 * up in memory until a session ends.
 */
#include "Ambrel/Beta/BetaModel.h"

#include "AmbCore/Diagnostics/DiagnosticsGuard.h"
#include "AmbCore/Diagnostics/DiagnosticsSanitizer.h"
#include "AmbCore/Diagnostics/DiagnosticsSchema.h"
#include "AmbCore/Scanner/InfoPlist.h"
#include "AmbStream/Agent/AgentLink.h"
#include "Ambrel/App/AppModel.h"

namespace amb {
namespace {

// Compiled in from AMB_CHANNEL; anything but "beta" is the release channel.
#ifndef AMB_CHANNEL
#define AMB_CHANNEL "release"
#endif

// Reads the process environment afresh on each call.
std::vector<std::string> environmentPersonal() { return DiagnosticsGuard::personalValues(processEnvironment()); }

} // namespace

std::string_view BetaModel::builtChannel()
{
    constexpr std::string_view built = AMB_CHANNEL;
    return built == "beta" ? "beta" : "release";
}

// Given personal values are used as is for the queue and personalValues(); without them the
// environment is read each time. A null clock falls back to the system clock. Counts are refreshed
// at once to match what the queue already holds.
BetaModel::BetaModel(std::filesystem::path folder, std::shared_ptr<DefaultsStore> defaults,
                     std::shared_ptr<DiagnosticsService> service, std::shared_ptr<SessionClock> clock,
                     std::string channel, std::optional<std::vector<std::string>> personal)
    : queue(std::move(folder), personal ? *personal : environmentPersonal()),
      defaults_(defaults),
      service_(std::move(service)),
      clock_(clock ? std::move(clock) : SessionClock::system()),
      channel_(std::move(channel)),
      personal_(std::move(personal)),
      pace_(std::move(defaults))
{
    refreshCounts();
}

std::int64_t BetaModel::nowSeconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(clock_->now().time_since_epoch()).count();
}

std::vector<std::string> BetaModel::personalValues() const { return personal_ ? *personal_ : environmentPersonal(); }

BetaRecord BetaModel::stored() const
{
    // With the app model gone, an empty record stands in, so every check on it reads as not set.
    if (const auto model = app.lock())
        return model->state->beta;
    return {};
}

void BetaModel::setStored(const BetaRecord& record)
{
    const auto model = app.lock();
    if (!model)
        return;
    // The state is changed in place and then saved, so every record change is persisted at once.
    model->state.modify([&](PersistedState& state) { state.beta = record; });
    model->save();
}

void BetaModel::changeRecord(const std::function<void(BetaRecord&)>& change)
{
    // Checked up front so `change` never runs on a record that could not be written back.
    if (app.expired())
        return;
    BetaRecord record = stored();
    change(record);
    setStored(record);
}

bool BetaModel::diagnosticsOn() const
{
    if (!isBeta())
        return false;
    const BetaRecord record = stored();
    // Even with consent given, a set diagnosticsUnavailableFor keeps diagnostics off.
    return record.diagnosticsOn() && !record.diagnosticsUnavailableFor;
}

bool BetaModel::needsOnboarding() const
{
    if (!isBeta())
        return false;
    const BetaRecord record = stored();
    // Needed until onboarding is first done, and again whenever the tester is still in the beta
    // but has diagnostics off.
    return !record.onboardingDoneAt || (!record.leftBetaAt && !record.diagnosticsOn());
}

void BetaModel::refreshCounts()
{
    pendingEvents.set(static_cast<std::int64_t>(queue.events().size()));
    pendingReports.set(static_cast<std::int64_t>(queue.reports().size()));
}

void BetaModel::acknowledgeNotice()
{
    const Timestamp now = clock_->now();
    changeRecord([&](BetaRecord& record) {
        // Acknowledging also brings a tester who left back into the beta; onboardingDoneAt keeps
        // its first time.
        record.noticeAcknowledgedAt = now;
        record.noticeVersion = std::string(DiagnosticsSchema::noticeVersion);
        record.leftBetaAt.reset();
        if (!record.onboardingDoneAt)
            record.onboardingDoneAt = now;
    });
    refreshCounts();
}

// Events go with a clearing; reports stay, without their diagnostics.
void BetaModel::clearCollected()
{
    queue.clearEvents();
    ++generation_;
}

void BetaModel::enforceBetaRules()
{
    // With diagnostics on nothing is removed. Otherwise report diagnostics are stripped and events
    // cleared, each only when there is something to remove.
    if (diagnosticsOn())
        return;
    const auto reports = queue.reports();
    if (std::any_of(reports.begin(), reports.end(), [](const ProblemReport& r) { return r.diagnostics.has_value(); }))
        queue.stripReportDiagnostics();
    if (!queue.events().empty()) {
        clearCollected();
        refreshCounts();
    }
}

void BetaModel::makeEvent(DiagnosticEvent::Payload payload)
{
    // While diagnostics are off, events are dropped, not held back.
    if (!diagnosticsOn())
        return;
    queue.append(DiagnosticEvent(std::move(payload), nowSeconds()));
    refreshCounts();
}

AppOutcome BetaModel::outcome(const std::string& bundleID, AppOutcome::Outcome kind,
                              std::optional<std::int64_t> ttfwMs) const
{
    AppOutcome result;
    result.bundleID = bundleID;
    if (const auto model = app.lock()) {
        const auto& kept = model->state->migrated;
        const auto found =
            std::find_if(kept.begin(), kept.end(), [&](const MigratedApp& a) { return a.bundleID == bundleID; });
        if (found != kept.end()) {
            // The version comes from the kept app's original bundle; an app not kept, or an
            // unreadable Info.plist, leaves it at its default.
            const auto dictionary = InfoPlist::readDictionary(std::filesystem::path(found->originalPath) / "Contents/Info.plist");
            if (dictionary)
                result.version = InfoPlist::stringValue(dictionary.get(), "CFBundleShortVersionString");
        }
    }
    result.arch = "x86_64";
    result.outcome = kind;
    result.ttfwMs = ttfwMs;
    return result;
}

void BetaModel::observe(const Observation& observation)
{
    using Outcome = AppOutcome::Outcome;
    if (const auto* o = observation.get<Observation::launched>()) {
        makeEvent(outcome(o->bundleID, Outcome::launches));
    } else if (const auto* o = observation.get<Observation::launchFailed>()) {
        makeEvent(outcome(o->bundleID, Outcome::noLaunch));
    } else if (const auto* o = observation.get<Observation::firstWindow>()) {
        changeRecord([&](BetaRecord& record) { record.checklist.opened.insert(o->bundleID); });
        makeEvent(outcome(o->bundleID, Outcome::windowsDraw, o->ms));
    } else if (const auto* o = observation.get<Observation::appUsed>()) {
        changeRecord([&](BetaRecord& record) {
            auto& seconds = record.checklist.useSeconds[o->bundleID];
            // Use time keeps the largest value reported rather than adding reports together.
            seconds = std::max(seconds, o->seconds);
        });
    } else if (const auto* o = observation.get<Observation::slept>()) {
        // Sleep and wake attempts are counted in memory only, never in the record.
        ++sleepWake_.attempts;
        sleepWake_.ok += o->ok ? 1 : 0;
    } else if (const auto* o = observation.get<Observation::resumed>()) {
        // Only a successful resume marks its apps as resumed, but every resume counts as an
        // attempt.
        if (o->ok)
            changeRecord([&](BetaRecord& record) { record.checklist.resumed.insert(o->apps.begin(), o->apps.end()); });
        ++sleepWake_.attempts;
        sleepWake_.ok += o->ok ? 1 : 0;
    } else if (const auto* o = observation.get<Observation::sessionEnded>()) {
        sessionEnded(*o);
    }
}

void BetaModel::sessionEnded(const Observation::sessionEnded& ended)
{
    const auto model = app.lock();
    std::optional<Hello> hello;
    if (model && model->session() && model->session()->link())
        hello = model->session()->link()->agentHello();
    // The counters are taken and reset before the early returns, so a session without host
    // information still leaves the next one starting from zero.
    const SleepWake taken = std::exchange(sleepWake_, SleepWake {});
    const auto mac = hostInfo.macInfo();
    if (!mac)
        return;
    const auto host = hostInfo.hostOS();
    if (!host)
        return;
    SessionMetrics metrics;
    metrics.mac = *mac;
    metrics.host = *host;
    if (hello) {
        metrics.guest = DiagnosticsSanitizer::osInfo(hello->osVersion);
        metrics.agentProto = hello->agentProto;
    }
    // Gigabytes become megabytes; for example 8 gives 8192.
    if (model)
        metrics.guestMemoryMB = model->state->settings.memoryGB * 1024;
    // sleepWake is left out when the session had no attempts.
    if (taken.attempts >= 1)
        metrics.sleepWake = SessionMetrics::SleepWake {taken.attempts, taken.ok};
    metrics.durationS = ended.seconds;
    makeEvent(metrics);
}

void BetaModel::answer(const BetaChecklist::Step& step, const std::optional<std::string>& appID, BetaAnswer::Value value)
{
    using Value = BetaAnswer::Value;
    using Outcome = AppOutcome::Outcome;
    const BetaAnswer given {value, clock_->now()};
    changeRecord([&](BetaRecord& record) {
        // Without an app the answer goes to the global set-up answers, and no event follows.
        auto& answers = appID ? record.checklist.apps[*appID] : record.checklist.global;
        answers[std::string(step.id)] = given;
    });
    if (!appID)
        return;
    std::optional<Outcome> told;
    // Only typing and activation answers produce an outcome event; activation answered notNeeded
    // produces none.
    if (step.id == "typing" && value == Value::works)
        told = Outcome::inputWorks;
    else if (step.id == "typing" && value == Value::problem)
        told = Outcome::inputFails;
    else if (step.id == "activation" && (value == Value::works || value == Value::problem))
        told = Outcome::needsActivation;
    if (told)
        makeEvent(outcome(*appID, *told));

    // Worked out from fresh facts and the record just written.
    const auto verdict = BetaChecklist::verdict(*appID, facts(), stored().checklist);
    if (verdict == BetaChecklist::Verdict::incomplete)
        return;
    const std::string word(BetaChecklist::rawValue(verdict));
    const auto reported = stored().checklist.reportedVerdicts;
    // A verdict is reported only when its word differs from the last reported one, so repeated
    // answers do not repeat the event.
    if (const auto found = reported.find(*appID); found != reported.end() && found->second == word)
        return;
    changeRecord([&](BetaRecord& record) { record.checklist.reportedVerdicts[*appID] = word; });
    makeEvent(outcome(*appID, verdict == BetaChecklist::Verdict::pass ? Outcome::worksOverall : Outcome::brokenOverall));
}

void BetaModel::clearAnswer(const BetaChecklist::Step& step, const std::optional<std::string>& appID)
{
    // reportedVerdicts is left alone, so clearing an answer does not withdraw a reported verdict.
    changeRecord([&](BetaRecord& record) {
        if (!appID) {
            record.checklist.global.erase(std::string(step.id));
        } else if (const auto found = record.checklist.apps.find(*appID); found != record.checklist.apps.end()) {
            found->second.erase(std::string(step.id));
        }
    });
}

BetaChecklist::Facts BetaModel::facts() const
{
    BetaChecklist::Facts facts;
    const auto model = app.lock();
    // Without the app model every fact stays at its default; hostOK stays unset, so the mac step
    // waits rather than fails.
    if (!model)
        return facts;
    const HostCapabilities& host = model->host.get();
    constexpr std::uint64_t sixteenGiB = std::uint64_t(16) << 30;
    constexpr std::uint64_t hundredGiB = std::uint64_t(100) << 30;
    // The shifts give 16 × 2^30 and 100 × 2^30 bytes; all four conditions must hold for hostOK to
    // be true.
    facts.hostOK = host.isAppleSilicon && host.osMajor >= 27 && host.memoryBytes >= sixteenGiB &&
                   host.freeDiskBytes >= hundredGiB;
    facts.restoreImageDownloaded = model->restoreImageURL->has_value();
    facts.vmInstalled = model->vmInstalled.get();
    const PersistedState& state = model->state.get();
    facts.agentSaidHello = state.guestSetup.agentFirstHelloAt.has_value();
    facts.setupCompleted = state.guestSetup.completedAt.has_value();
    facts.keptApps = static_cast<std::int64_t>(state.migrated.size());
    facts.appsOpened = state.beta.checklist.opened;
    facts.appsResumed = state.beta.checklist.resumed;
    facts.appUseSeconds = state.beta.checklist.useSeconds;
    return facts;
}

} // namespace amb
