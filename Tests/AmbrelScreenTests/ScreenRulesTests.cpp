/*
 * Table-driven checks of pure presenter and layout rules, with no widgets involved. They cover the
 * Find Apps bottom bar, header states, group order, labels and row text, plus the welcome hero's
 * scaling and column choice. Each case lists its inputs with the exact expected value, and a
 * failure prints the inputs.
 */
#include "Ambrel/UI/FindAppsPresenter.h"
#include "Ambrel/UI/WelcomeLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace amb::test {
namespace {

using FindAppsPresenter::BottomBar;

// The Keep button is enabled only with at least one app selected, nothing busy and not read-only.
// A busy message replaces the summary text. A single app reads "app" and "its".
TEST(FindAppsRulesTest, TheBottomBarCountsTheSelectionAndKeepsOnlyWhenItMay)
{
    const std::optional<std::string> idle;
    const std::optional<std::string> busy = "Keeping Pages…";
    const struct {
        std::size_t selected;
        std::optional<std::string> busy;
        bool readOnly;
        BottomBar bar;
    } cases[] = {
        {0, idle, false,
         {false, "**0 apps selected** · copied into the virtual Mac with their settings", "Keep 0 apps", false}},
        {1, idle, false, {false, "**1 app selected** · copied into the virtual Mac with its settings", "Keep 1 app", true}},
        {2, idle, false,
         {false, "**2 apps selected** · copied into the virtual Mac with their settings", "Keep 2 apps", true}},
        {2, busy, false, {true, "Keeping Pages…", "Keep 2 apps", false}},
        {1, idle, true, {false, "**1 app selected** · copied into the virtual Mac with its settings", "Keep 1 app", false}},
        {0, busy, true, {true, "Keeping Pages…", "Keep 0 apps", false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindAppsPresenter::bottomBar(c.selected, c.busy, c.readOnly), c.bar)
            << c.selected << " busy=" << c.busy.has_value() << " readOnly=" << c.readOnly;
}

// Covers all four combinations of having a scan and being busy. Being busy switches the title
// whether or not a scan exists.
TEST(FindAppsRulesTest, TheScreenHasFourStates)
{
    using Header = FindAppsPresenter::Header;
    const std::optional<std::string> busy = "Scanning apps…";
    const struct {
        bool scan;
        std::optional<std::string> busy;
        Header header;
    } cases[] = {
        {false, std::nullopt, {false, false, true, "Let’s find your old apps", false, 24}},
        {false, busy, {false, false, true, "Looking through your apps…", true, 24}},
        {true, std::nullopt, {true, true, false, "Let’s find your old apps", false, 0}},
        {true, busy, {true, false, false, "Looking through your apps…", false, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindAppsPresenter::header(c.scan, c.busy), c.header) << c.scan << c.busy.has_value();
}

TEST(FindAppsRulesTest, EachFilterListsItsGroupsInOrder)
{
    // The default filter lists three groups. The all-apps filter appends alreadyFine and other
    // after them, in the same leading order.
    EXPECT_EQ(FindAppsPresenter::shownGroups(false),
              (std::vector<CompatGroup> {CompatGroup::needsAmbrel, CompatGroup::updateInstead, CompatGroup::wontRun}));
    EXPECT_EQ(FindAppsPresenter::shownGroups(true),
              (std::vector<CompatGroup> {CompatGroup::needsAmbrel, CompatGroup::updateInstead, CompatGroup::wontRun,
                                         CompatGroup::alreadyFine, CompatGroup::other}));
    EXPECT_EQ(FindAppsPresenter::tableLabel(true), "All apps");
    EXPECT_EQ(FindAppsPresenter::tableLabel(false), "Intel-only apps");
    EXPECT_EQ(FindAppsPresenter::emptyMessage(true), "No apps found in the scanned folders.");
    // One decimal place: 0.04 shows as 0.0, and 12.25 shows as 12.2, not 12.3.
    EXPECT_EQ(FindAppsPresenter::scannedLabel(0.04), "apps scanned in 0.0 s");
    EXPECT_EQ(FindAppsPresenter::scannedLabel(12.25), "apps scanned in 12.2 s");
    EXPECT_EQ(FindAppsPresenter::filterLabel(false, 3), "Intel-only · 3");
    EXPECT_EQ(FindAppsPresenter::filterLabel(true, 12), "All apps · 12");
}

TEST(FindAppsRulesTest, ARowReadsAsPlainTextWithItsVersionLine)
{
    AppBundleInfo app;
    app.name = "<b>x</b>";
    app.archClass = ArchClass::intelOnly;
    CompatChip chip;
    chip.text = "Needs Ambrel";
    EXPECT_EQ(FindAppsPresenter::versionLine(app), "Version unknown");
    // The name's markup passes through as plain text. With no version set, the version line reads
    // "Version unknown".
    EXPECT_EQ(FindAppsPresenter::rowLabel(app, chip), "<b>x</b>, Version unknown, Intel only, Needs Ambrel");
    app.version = "2.1";
    EXPECT_EQ(FindAppsPresenter::versionLine(app), "Version 2.1");
}

// d is capped at 470 and s is d/470. At 420x640, d is 360 and s is 360/470, about 0.766. Very
// small spaces give 0, never a negative value.
TEST(WelcomeRulesTest, TheHeroShrinksWithItsSpaceAndNeverBelowZero)
{
    const struct {
        double width, height, d, s;
    } cases[] = {
        {560, 720, 470, 1},
        {420, 640, 360, 360.0 / 470},
        {2000, 2000, 470, 1},
        {60, 900, 0, 0},
        {10, 10, 0, 0},
    };
    for (const auto& c : cases) {
        const auto hero = WelcomeLayout::hero(c.width, c.height);
        EXPECT_DOUBLE_EQ(hero.d, c.d) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(hero.s, c.s) << c.width << "x" << c.height;
    }
    // Pins the worked ratio numerically, not only as the fraction in the table.
    EXPECT_NEAR(WelcomeLayout::hero(420, 640).s, 0.766, 0.0005);
}

TEST(WelcomeRulesTest, TheFirstColumnThatFitsWins)
{
    using Column = WelcomeLayout::Column;
    // Assumed heights: the full column 820, compact with features 700, compact without features
    // 560.
    const auto heights = [](const Column& c) { return c.compact ? (c.features ? 700 : 560) : 820; };
    const struct {
        int available;
        Column column;
    } cases[] = {
        {900, {false, true, false}}, {820, {false, true, false}}, {819, {true, true, false}},
        {700, {true, true, false}},  {600, {true, false, false}}, {559, {true, true, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WelcomeLayout::choose(c.available, heights), c.column) << c.available;

    // Building a column to measure it is what costs: where the compact one leaves too little room, the full one
    // is never asked for.
    std::vector<Column> asked;
    // Records each column measured. The compact column measures 693.
    const auto recorded = [&](const Column& c) {
        asked.push_back(c);
        return c.compact ? 693 : 784;
    };
    // Room one short of 693 plus fullOverCompact means the full column cannot fit. Only the
    // compact column is built and measured, and it is chosen.
    EXPECT_EQ(WelcomeLayout::choose(693 + WelcomeLayout::fullOverCompact - 1, recorded), (Column {true, true, false}));
    EXPECT_EQ(asked, (std::vector<Column> {{true, true, false}}));
}

} // namespace
} // namespace amb::test
