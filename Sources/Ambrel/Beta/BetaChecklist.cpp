/*
 * Holds the fixed 19-step table and derives each step's status from stored answers and observed
 * Facts. A stored answer always wins. Otherwise an automatic step takes autoStatus, and anything
 * else waits. One lookup, storedAnswer, feeds status, needsAnswer, the per-app verdict and
 * progress, so an app with no entry in the record simply has no answers.
 */
#include "Ambrel/Beta/BetaChecklist.h"

#include <algorithm>
#include <array>

namespace amb::BetaChecklist {
namespace {

using enum Scope;

// Fields follow Step's order: id, scope, automatic, confirm, allowsNotNeeded. The six set-up steps
// come first, then the thirteen per-app steps.
constexpr std::array<Step, 19> table = {{
    {"mac", setup, true, false, false},
    {"download", setup, true, false, false},
    {"install", setup, true, false, false},
    {"firstStart", setup, true, false, false},
    {"permissions", setup, true, false, false},
    {"keepApp", setup, true, false, false},
    {"open", perApp, true, false, false},
    {"sharp", perApp, false, true, false},
    {"typing", perApp, false, true, false},
    {"save", perApp, false, true, false},
    {"openPanel", perApp, false, true, false},
    {"contextMenu", perApp, false, true, false},
    {"menus", perApp, false, true, false},
    {"minimise", perApp, false, true, false},
    {"resize", perApp, false, true, false},
    {"clipboard", perApp, false, true, false},
    {"sleepWake", perApp, true, true, false},
    {"activation", perApp, false, true, true},
    {"tenMinutes", perApp, true, true, false},
}};

// Indexed by the Verdict enum's values, so its order must stay pass, fail, incomplete for rawValue
// and verdictFromRaw to agree.
constexpr std::array<std::string_view, 3> verdictWords = {"pass", "fail", "incomplete"};
// Seconds, compared with Facts::appUseSeconds.
constexpr std::int64_t tenMinutes = 600;

std::vector<Step> ofScope(Scope scope)
{
    std::vector<Step> out;
    std::copy_if(table.begin(), table.end(), std::back_inserter(out), [&](const Step& s) { return s.scope == scope; });
    return out;
}

// No app selects the global answers; an app missing from the record gives null, which storedAnswer
// treats as no answer.
const BetaChecklistRecord::Answers* answersFor(const std::optional<std::string>& app, const BetaChecklistRecord& record)
{
    if (!app)
        return &record.global;
    const auto found = record.apps.find(*app);
    return found == record.apps.end() ? nullptr : &found->second;
}

std::optional<BetaAnswer::Value> storedAnswer(std::string_view id, const std::optional<std::string>& app,
                                              const BetaChecklistRecord& record)
{
    const auto* answers = answersFor(app, record);
    if (!answers)
        return std::nullopt;
    const auto found = answers->find(std::string(id));
    if (found == answers->end())
        return std::nullopt;
    return found->second.value;
}

std::optional<bool> trueOrEmpty(bool condition) { return condition ? std::optional<bool>(true) : std::nullopt; }

// Any stored answer counts, even a problem. Without one, only an automatic step needing no
// confirmation counts, and only when observed true. sleepWake and tenMinutes need confirmation, so
// they count only once answered.
bool countsAsDone(const Step& step, const std::optional<std::string>& app, const Facts& facts,
                  const BetaChecklistRecord& record)
{
    return storedAnswer(step.id, app, record) ||
           (step.automatic && !step.confirm && autoStatus(step, app, facts) == std::optional<bool>(true));
}

} // namespace

std::string_view rawValue(Verdict verdict) { return verdictWords[static_cast<std::size_t>(verdict)]; }

std::optional<Verdict> verdictFromRaw(std::string_view raw)
{
    const auto found = std::find(verdictWords.begin(), verdictWords.end(), raw);
    if (found == verdictWords.end())
        return std::nullopt;
    return static_cast<Verdict>(found - verdictWords.begin());
}

std::span<const Step> steps() { return table; }

std::vector<Step> setupSteps() { return ofScope(setup); }

std::vector<Step> appSteps() { return ofScope(perApp); }

std::optional<Step> step(std::string_view id)
{
    const auto found = std::find_if(table.begin(), table.end(), [&](const Step& s) { return s.id == id; });
    if (found == table.end())
        return std::nullopt;
    return *found;
}

std::optional<bool> autoStatus(const Step& step, const std::optional<std::string>& app, const Facts& facts)
{
    const std::string_view id = step.id;
    // Only this step can come out false, through hostOK; the rest give true or nothing, so they
    // never fail on their own.
    if (id == "mac")
        return facts.hostOK;
    if (id == "download")
        return trueOrEmpty(facts.restoreImageDownloaded || facts.vmInstalled);
    if (id == "install")
        return trueOrEmpty(facts.vmInstalled);
    if (id == "firstStart")
        return trueOrEmpty(facts.agentSaidHello);
    if (id == "permissions")
        return trueOrEmpty(facts.setupCompleted);
    if (id == "keepApp")
        return trueOrEmpty(facts.keptApps > 0);
    // Per-app steps have nothing to report when no app is given.
    if (!app)
        return std::nullopt;
    if (id == "open")
        return trueOrEmpty(facts.appsOpened.contains(*app));
    if (id == "sleepWake")
        return trueOrEmpty(facts.appsResumed.contains(*app));
    if (id == "tenMinutes") {
        const auto found = facts.appUseSeconds.find(*app);
        return trueOrEmpty(found != facts.appUseSeconds.end() && found->second >= tenMinutes);
    }
    return std::nullopt;
}

Status status(const Step& step, const std::optional<std::string>& app, const Facts& facts,
              const BetaChecklistRecord& record)
{
    if (const auto answer = storedAnswer(step.id, app, record))
        return {Status::answered{*answer}};
    if (step.automatic) {
        if (const auto recorded = autoStatus(step, app, facts))
            return *recorded ? Status{Status::recorded{}} : Status{Status::failed{}};
    }
    return {Status::waiting{}};
}

bool needsAnswer(const Step& step, const std::optional<std::string>& app, const Facts&,
                 const BetaChecklistRecord& record)
{
    // Facts are not consulted: a confirm step needs an answer until one is stored, even if it was
    // already observed.
    return step.confirm && !storedAnswer(step.id, app, record);
}

Verdict verdict(const std::string& app, const Facts& facts, const BetaChecklistRecord& record)
{
    using Value = BetaAnswer::Value;
    const std::optional<std::string> key = app;
    const auto answer = [&](std::string_view id) { return storedAnswer(id, key, record); };
    constexpr std::array<std::string_view, 5> decisive = {"typing", "save", "menus", "activation", "tenMinutes"};
    // A problem on any decisive step fails the app at once, whatever else has been answered.
    if (std::any_of(decisive.begin(), decisive.end(), [&](std::string_view id) { return answer(id) == Value::problem; }))
        return Verdict::fail;
    // Passing also needs the app's first window seen in appsOpened; activation may be notNeeded.
    // Anything short of this, such as an unanswered save, is incomplete.
    const bool works = facts.appsOpened.contains(app) && answer("typing") == Value::works &&
                       answer("save") == Value::works && answer("menus") == Value::works &&
                       (answer("activation") == Value::works || answer("activation") == Value::notNeeded) &&
                       answer("tenMinutes") == Value::works;
    return works ? Verdict::pass : Verdict::incomplete;
}

Progress progress(const std::vector<std::string>& apps, const Facts& facts, const BetaChecklistRecord& record)
{
    Progress result;
    for (const Step& s : setupSteps())
        result.done += countsAsDone(s, std::nullopt, facts, record) ? 1 : 0;
    // Totals count every step, done or not. Example: with two apps the total is 6 + 2 × 13 = 32.
    result.total += static_cast<int>(setupSteps().size());
    for (const std::string& app : apps) {
        for (const Step& s : appSteps())
            result.done += countsAsDone(s, app, facts, record) ? 1 : 0;
        result.total += static_cast<int>(appSteps().size());
    }
    return result;
}

} // namespace amb::BetaChecklist
