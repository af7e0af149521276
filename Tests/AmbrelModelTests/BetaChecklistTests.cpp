/*
 * Tests the beta checklist table and the functions that turn facts and recorded answers into
 * statuses, verdicts and progress counts. Small helpers build the inputs: idsOf flattens a step
 * list to its ids, named looks a step up once and keeps it, answered puts answers under one app,
 * and facts fills a Facts through a lambda. Set-up answers live in the record's global map and app
 * answers under the app's bundle id, which matters for status, verdict and progress alike.
 */
#include "Ambrel/Beta/BetaChecklist.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

using namespace BetaChecklist;
using Value = BetaAnswer::Value;

const std::string app = "com.example.editor";

std::vector<std::string_view> idsOf(const std::vector<Step>& list)
{
    std::vector<std::string_view> ids;
    for (const Step& s : list)
        ids.push_back(s.id);
    return ids;
}

const Step& named(std::string_view id)
{
    // Steps are copied into a static map whose nodes never move, so the returned reference stays
    // valid; emplace keeps the first copy for a repeated id, and dereferencing step(id) requires
    // the id to exist.
    static std::map<std::string_view, Step> cache;
    return cache.emplace(id, *step(id)).first->second;
}

BetaChecklistRecord answered(std::map<std::string, Value> answers, const std::string& forApp = app)
{
    BetaChecklistRecord record;
    for (const auto& [id, value] : answers)
        record.apps[forApp][id] = BetaAnswer {value, {}};
    return record;
}

template <class Fn>
Facts facts(Fn set)
{
    Facts made;
    set(made);
    return made;
}

TEST(BetaChecklistTest, TheTableSplitsIntoSixSetupAndThirteenAppStepsFoundByExactId)
{
    // Six set-up steps plus thirteen app steps make 19.
    EXPECT_EQ(steps().size(), 19u);
    EXPECT_EQ(idsOf(setupSteps()), (std::vector<std::string_view> {"mac", "download", "install", "firstStart",
                                                                   "permissions", "keepApp"}));
    EXPECT_EQ(idsOf(appSteps()),
              (std::vector<std::string_view> {"open", "sharp", "typing", "save", "openPanel", "contextMenu", "menus",
                                              "minimise", "resize", "clipboard", "sleepWake", "activation",
                                              "tenMinutes"}));
    EXPECT_EQ(step("tenMinutes"), (Step {"tenMinutes", Scope::perApp, true, true, false}));
    EXPECT_EQ(step("activation"), (Step {"activation", Scope::perApp, false, true, true}));
    // Lookup is exact: a change of case, an empty id and a trailing space all miss.
    for (const char* unknown : {"MAC", "Mac", "", "mac "})
        EXPECT_EQ(step(unknown), std::nullopt) << unknown;
    // Raw verdict strings are case sensitive as well.
    EXPECT_EQ(verdictFromRaw("pass"), Verdict::pass);
    EXPECT_EQ(verdictFromRaw("Pass"), std::nullopt);
    EXPECT_EQ(rawValue(Verdict::incomplete), "incomplete");
}

TEST(BetaChecklistTest, StatusesFollowTheFactsUntilAnAnswerWins)
{
    const Status waiting {Status::waiting {}}, recorded {Status::recorded {}}, failed {Status::failed {}};
    // A fact decides the status until an answer exists; tenMinutes is waiting at 599 seconds of
    // use and recorded at 600, and an app step asked without an app stays waiting even when the
    // fact names the app.
    const struct {
        const char* name;
        const char* step;
        std::optional<std::string> app;
        Facts facts;
        Status status;
        bool needsAnswer;
    } cases[] = {
        {"host not ok", "mac", std::nullopt, facts([](Facts& f) { f.hostOK = false; }), failed, false},
        {"host unknown", "mac", std::nullopt, {}, waiting, false},
        {"host ok", "mac", std::nullopt, facts([](Facts& f) { f.hostOK = true; }), recorded, false},
        {"image deleted after installing", "download", std::nullopt, facts([](Facts& f) { f.vmInstalled = true; }), recorded, false},
        {"no kept app", "keepApp", std::nullopt, Facts {}, waiting, false},
        {"one kept app", "keepApp", std::nullopt, facts([](Facts& f) { f.keptApps = 1; }), recorded, false},
        {"599 s", "tenMinutes", app, facts([](Facts& f) { f.appUseSeconds[app] = 599; }), waiting, true},
        {"600 s", "tenMinutes", app, facts([](Facts& f) { f.appUseSeconds[app] = 600; }), recorded, true},
        {"opened", "open", app, facts([](Facts& f) { f.appsOpened = {app}; }), recorded, false},
        {"open without an app", "open", std::nullopt, facts([](Facts& f) { f.appsOpened = {app}; }), waiting, false},
        {"resumed", "sleepWake", app, facts([](Facts& f) { f.appsResumed = {app}; }), recorded, true},
        {"not automatic", "sharp", app, facts([](Facts& f) { f.appsOpened = {app}; }), waiting, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status(named(c.step), c.app, c.facts, {}), c.status);
        EXPECT_EQ(needsAnswer(named(c.step), c.app, c.facts, {}), c.needsAnswer);
    }

    // An answer overrides the fact-based status; with only two answers, one of them a problem on a
    // step that is not decisive, the verdict is still incomplete.
    const auto record = answered({{"tenMinutes", Value::works}, {"sharp", Value::problem}});
    const Facts used = facts([](Facts& f) { f.appUseSeconds[app] = 600; });
    EXPECT_EQ(status(named("tenMinutes"), app, used, record), (Status {Status::answered {Value::works}}));
    EXPECT_FALSE(needsAnswer(named("tenMinutes"), app, used, record));
    EXPECT_EQ(status(named("sharp"), app, used, record), (Status {Status::answered {Value::problem}}));
    EXPECT_EQ(verdict(app, used, record), Verdict::incomplete);
    // A set-up answer lives in `global`, not under the app.
    BetaChecklistRecord global;
    global.global["mac"] = BetaAnswer {Value::skipped, {}};
    EXPECT_EQ(status(named("mac"), std::nullopt, facts([](Facts& f) { f.hostOK = false; }), global), (Status {Status::answered {Value::skipped}}));
    // Asked for an app, mac ignores the global answer and falls back to the fact, so it shows
    // failed.
    EXPECT_EQ(status(named("mac"), app, facts([](Facts& f) { f.hostOK = false; }), global), failed);
}

TEST(BetaChecklistTest, TheVerdictNeedsTheFiveDecisiveAnswersAndAnOpenedApp)
{
    // The five decisive answers; activation counts as passing with notNeeded, and the cases show
    // that works passes too.
    const std::map<std::string, Value> allWork = {{"typing", Value::works}, {"save", Value::works},
                                                  {"menus", Value::works}, {"activation", Value::notNeeded},
                                                  {"tenMinutes", Value::works}};
    // Replaces one answer in the all-work set, or removes it when no value is given.
    const auto with = [&](std::string id, std::optional<Value> value) {
        auto answers = allWork;
        if (value)
            answers[id] = *value;
        else
            answers.erase(id);
        return answered(answers);
    };
    const Facts opened = facts([](Facts& f) { f.appsOpened = {app}; });
    // A decisive problem fails even when no app was opened; a pass needs all five decisive answers
    // plus the app opened; skipped, or notNeeded on a step other than activation, leaves it
    // incomplete; sharp is not decisive.
    const struct {
        const char* name;
        Facts facts;
        BetaChecklistRecord record;
        Verdict verdict;
    } cases[] = {
        {"nothing yet", {}, {}, Verdict::incomplete},
        {"save problem, never opened", {}, answered({{"save", Value::problem}}), Verdict::fail},
        {"all work, opened", opened, answered(allWork), Verdict::pass},
        {"all work, not opened", {}, answered(allWork), Verdict::incomplete},
        {"activation works", opened, with("activation", Value::works), Verdict::pass},
        {"activation unanswered", opened, with("activation", std::nullopt), Verdict::incomplete},
        {"activation problem", opened, with("activation", Value::problem), Verdict::fail},
        {"typing skipped", opened, with("typing", Value::skipped), Verdict::incomplete},
        {"menus not needed", opened, with("menus", Value::notNeeded), Verdict::incomplete},
        {"ten minutes problem", {}, with("tenMinutes", Value::problem), Verdict::fail},
        {"typing problem", opened, with("typing", Value::problem), Verdict::fail},
        {"other app's answers", opened, answered(allWork, "com.example.other"), Verdict::incomplete},
        {"sharp problem leaves it", opened, [&] {
             auto r = answered(allWork);
             r.apps[app]["sharp"] = BetaAnswer {Value::problem, {}};
             return r;
         }(), Verdict::pass},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verdict(app, c.facts, c.record), c.verdict) << c.name;
}

TEST(BetaChecklistTest, ProgressCountsAnswersAndRecordsThatNeedNoConfirmation)
{
    // With no apps only the six set-up steps are counted.
    EXPECT_EQ(progress({}, {}, {}), (Progress {0, 6}));
    // Each app adds thirteen steps: 6 + 13 + 13 = 32.
    EXPECT_EQ(progress({app, "com.example.other"}, {}, {}), (Progress {0, 32}));

    // The example: the host ok and the one app opened, nothing else.
    const Facts example = facts([](Facts& f) { f.hostOK = true; f.appsOpened = {app}; });
    // One app gives 6 + 13 = 19; the true host counts mac and the opened app counts open, so 2.
    EXPECT_EQ(progress({app}, example, {}), (Progress {2, 19}));
    // Listed twice, counted twice.
    EXPECT_EQ(progress({app, app}, example, {}), (Progress {3, 32}));
    // "mac" counts only for a true host; a confirmed automatic step only once answered; any answer counts.
    EXPECT_EQ(progress({app}, facts([](Facts& f) { f.hostOK = false; f.appsOpened = {app}; }), {}), (Progress {1, 19}));
    const Facts everything = facts([](Facts& f) {
        // Every fact is set positionally; with no answers this counts 7 of 19.
        f = {true, true, true, true, true, 1, {app}, {app}, {{app, 900}}};
    });
    EXPECT_EQ(progress({app}, everything, {}), (Progress {7, 19}));
    auto record = answered({{"sleepWake", Value::problem}, {"sharp", Value::skipped}});
    record.global["mac"] = BetaAnswer {Value::skipped, {}};
    // All three answers count, the skipped mac included, although the host is false.
    EXPECT_EQ(progress({app}, facts([](Facts& f) { f.hostOK = false; }), record), (Progress {3, 19}));
}

} // namespace
} // namespace amb
