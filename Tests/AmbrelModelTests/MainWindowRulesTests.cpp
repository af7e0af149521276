/*
 * Tests for the main-window start rules. PreviewStart::make turns an optional review name, the
 * review flag and whether any apps are kept into a start screen, flags, an optional sheet name and
 * a sample kind. Applying the result changes a Navigation and a read-only model in memory.
 * RootRules decides when the beta notice shows and which single sheet is up. ErrorAnnouncer turns
 * a stream of published errors into announcements.
 */
#include "ModelFixture.h"

#include "Ambrel/App/PreviewStart.h"
#include "Ambrel/App/RootRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace amb::test {
namespace {

using Sample = PreviewStart::Sample;

// Every review name, with and without kept apps; names are exact, and only "welcome" keeps the stored terms.
TEST(PreviewStartTest, EachReviewNameStartsItsScreenWithItsFlags)
{
    // One row per call: the three inputs to make and the PreviewStart it must equal, its fields
    // given in declaration order.
    const struct {
        std::optional<std::string> name;
        bool preview;
        bool anyKept;
        // Without a review name, the screen depends only on whether apps are kept: findApps when
        // none are, myApps when some are. Unmatched names such as "Welcome", "FindApps" or "" fall
        // back the same way, so "FindApps" with kept apps gives myApps.
        PreviewStart expected;
    } cases[] = {
        {std::nullopt, false, false, {Screen::findApps, false, false, std::nullopt, false, Sample::none, false}},
        {std::nullopt, false, true, {Screen::myApps, false, false, std::nullopt, false, Sample::none, false}},
        // "--ui-preview" as the last argument: a review run on the ordinary screen.
        {std::nullopt, true, true, {Screen::myApps, false, false, std::nullopt, true, Sample::none, false}},
        {"welcome", true, false, {Screen::findApps, true, false, std::nullopt, false, Sample::none, false}},
        {"welcome", true, true, {Screen::myApps, true, false, std::nullopt, false, Sample::none, false}},
        {"guestSteps", true, true, {Screen::guest, false, true, std::nullopt, true, Sample::none, false}},
        {"betaOnboarding", true, false, {Screen::myApps, false, false, "betaOnboarding", true, Sample::none, false}},
        {"licenses", true, false, {Screen::settings, false, false, "licenses", true, Sample::none, false}},
        {"uninstall", true, true, {Screen::settings, false, false, "uninstall", true, Sample::none, false}},
        {"dockOffer", true, false, {Screen::myApps, false, false, std::nullopt, true, Sample::dockOffer, false}},
        {"report", true, false, {Screen::myApps, false, false, std::nullopt, true, Sample::report, false}},
        {"myApps", true, false, {Screen::myApps, false, false, std::nullopt, true, Sample::none, false}},
        {"findApps", true, true, {Screen::findApps, false, false, std::nullopt, true, Sample::none, false}},
        {"guest", true, true, {Screen::guest, false, false, std::nullopt, true, Sample::none, false}},
        {"settings", true, false, {Screen::settings, false, false, std::nullopt, true, Sample::none, false}},
        {"beta", true, false, {Screen::beta, false, false, std::nullopt, true, Sample::none, false}},
        {"menu", true, true, {Screen::myApps, false, false, std::nullopt, true, Sample::none, true}},
        {"Welcome", true, false, {Screen::findApps, false, false, std::nullopt, true, Sample::none, false}},
        {"FindApps", true, true, {Screen::myApps, false, false, std::nullopt, true, Sample::none, false}},
        {"", true, false, {Screen::findApps, false, false, std::nullopt, true, Sample::none, false}},
    };
    // The failure message names the input case, with "(none)" for an absent name.
    for (const auto& c : cases)
        EXPECT_EQ(PreviewStart::make(c.name, c.preview, c.anyKept), c.expected)
            << c.name.value_or("(none)") << " kept=" << c.anyKept;
}

// Applies the dockOffer, report and welcome starts to a preview model, then checks the results in
// memory and that the state file is never written.
TEST(PreviewStartTest, ReviewEffectsStayInMemory)
{
    // With preview set, make() also marks the model read-only.
    ModelFixture fixture;
    fixture.preview = true;
    const auto model = fixture.make();
    model->readOnly = true;
    // Keeps six apps, App0 to App5, with bundle IDs com.example.App0 and so on, so the offer has
    // more candidates than it can show.
    for (int i = 0; i < 6; ++i)
        model->state.modify([&](PersistedState& s) {
            const std::string name = "App" + std::to_string(i);
            s.migrated.push_back({"com.example." + name, name, "/Applications/" + name + ".app", "", "",
                                  fixture.clock->now()});
        });

    // The screen and the model are separate targets, so the same start is applied to each.
    Navigation nav(Screen::findApps);
    const PreviewStart offer = PreviewStart::make("dockOffer", true, true);
    offer.apply(nav);
    offer.apply(*model);
    EXPECT_EQ(nav.screen.get(), Screen::myApps);
    // Applying the Dock offer start leaves the personal-use terms accepted in the in-memory state.
    EXPECT_TRUE(model->state->acceptedPersonalUseTerms);
    ASSERT_EQ(model->dockOffer->size(), 4u) << "six kept apps offer the first four";
    EXPECT_EQ(model->dockOffer->front().name, "App0");
    EXPECT_EQ(model->dockOffer->back().name, "App3");
    EXPECT_FALSE(std::filesystem::exists(fixture.stateFile())) << "a review run saves nothing";

    // With no kept apps left, the offer falls back to three sample entries, checked by bundle ID,
    // name and shim path.
    model->state.modify([](PersistedState& s) { s.migrated.clear(); });
    offer.apply(*model);
    ASSERT_EQ(model->dockOffer->size(), 3u);
    EXPECT_EQ(model->dockOffer->at(0).bundleID, "preview.TextEdit.app");
    EXPECT_EQ(model->dockOffer->at(1).name, "Chess");
    EXPECT_EQ(model->dockOffer->at(2).shimPath, "/System/Applications/Stickies.app");

    // The report start is applied twice so the two preset IDs can be compared.
    const PreviewStart report = PreviewStart::make("report", true, false);
    report.apply(*model);
    ASSERT_TRUE(model->reportPreset.get());
    const std::string first = model->reportPreset.get()->id;
    report.apply(*model);
    EXPECT_NE(model->reportPreset.get()->id, first) << "every report preset is new";
    EXPECT_EQ(model->reportPreset.get()->topic, ReportTopic::appDoesNotWork);
    EXPECT_EQ(model->reportPreset.get()->text, "");

    const PreviewStart welcome = PreviewStart::make("welcome", true, false);
    // The terms are cleared first so the check shows that welcome leaves them as they are rather
    // than setting them.
    model->state.modify([](PersistedState& s) { s.acceptedPersonalUseTerms = false; });
    welcome.apply(*model);
    welcome.apply(nav);
    EXPECT_FALSE(model->state->acceptedPersonalUseTerms) << "the welcome preview keeps the terms as stored";
    EXPECT_TRUE(nav.previewWelcome.get());
}

// BetaNoticeFacts, going by the cases: a sheet name, the review flag, whether a notice is due,
// whether the terms are accepted, and whether no Dock offer is pending.
TEST(RootRulesTest, TheBetaNoticeFollowsItsFiveRulesInOrder)
{
    using Facts = RootRules::BetaNoticeFacts;
    // Each row pairs the facts with the expected answer and the reason, which is printed on
    // failure.
    const struct {
        Facts facts;
        bool shown;
        const char* why;
    } cases[] = {
        {{"betaOnboarding", true, false, false, false}, true, "the review name shows it whatever else holds"},
        {{std::nullopt, true, true, true, true}, false, "review runs never show it otherwise"},
        {{"licenses", true, true, true, true}, false, "another sheet name is a review run like any other"},
        {{std::nullopt, false, false, true, true}, false, "no notice is due"},
        {{std::nullopt, false, true, false, true}, false, "the terms come first"},
        {{std::nullopt, false, true, true, false}, false, "a pending Dock offer goes first"},
        {{std::nullopt, false, true, true, true}, true, "due, after the terms, nothing pending"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RootRules::showBetaOnboarding(c.facts), c.shown) << c.why;
}

// Priority shown by the rows: a Dock offer beats a report, which beats the beta notice, and with
// none of them wanted no sheet is up.
TEST(RootRulesTest, OneSheetIsUpAtATimeInItsOrder)
{
    using RootRules::Sheet;
    const struct {
        bool dock, report, beta;
        std::optional<Sheet> up;
    } cases[] = {
        {false, false, false, std::nullopt},     {true, true, true, Sheet::dockOffer},
        {false, true, true, Sheet::report},      {false, false, true, Sheet::betaOnboarding},
        {true, false, false, Sheet::dockOffer},  {false, true, false, Sheet::report},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RootRules::sheetUp(c.dock, c.report, c.beta), c.up) << c.dock << c.report << c.beta;
}

// The announcer starts from the value already on screen, so that value is never announced. A
// repeat is announced only after the error has cleared: "boom, nullopt, boom" announces twice.
TEST(RootRulesTest, EachNewErrorIsAnnouncedOnceAndNeverTheFirstValue)
{
    using Error = std::optional<std::string>;
    const struct {
        Error initial;
        std::vector<Error> published;
        std::vector<std::string> announced;
    } cases[] = {
        {std::nullopt, {"boom", "boom"}, {"boom"}},
        {std::nullopt, {"boom", std::nullopt, "boom"}, {"boom", "boom"}},
        {"old", {"old"}, {}},
        {"old", {std::nullopt, std::nullopt}, {}},
        {std::nullopt, {"one", "two"}, {"one", "two"}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh announcer, so no state carries from one row to the next.
        RootRules::ErrorAnnouncer announcer(c.initial);
        std::vector<std::string> announced;
        // Only the values for which next returns something are collected, in the order they were
        // published.
        for (const auto& error : c.published)
            if (const auto news = announcer.next(error))
                announced.push_back(*news);
        EXPECT_EQ(announced, c.announced) << c.initial.value_or("(none)");
    }
}

} // namespace
} // namespace amb::test
