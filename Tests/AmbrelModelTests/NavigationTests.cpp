/*
 * Checks how screen names convert to and from raw strings, which screens are listed for ordinary
 * users and for beta testers, and what a fresh Navigation starts with. The raw-value table mixes
 * valid names with near misses: wrong case, a trailing space, an empty string and an unknown word.
 * Only exact matches may parse, and each screen that does parse must map back to the very same
 * string.
 */
#include "Ambrel/App/Navigation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace amb::test {
namespace {

TEST(ScreenTest, RawValuesNameExactlyOneScreenCaseSensitively)
{
    const struct {
        const char* raw;
        std::optional<Screen> screen;
    } cases[] = {
        {"myApps", Screen::myApps},  {"findApps", Screen::findApps}, {"guest", Screen::guest},
        {"settings", Screen::settings}, {"beta", Screen::beta},     {"MyApps", std::nullopt},
        {"Guest", std::nullopt},     {"", std::nullopt},            {"menu", std::nullopt},
        {"beta ", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScreenInfo::fromRawValue(c.raw), c.screen) << c.raw;
        // Only names that parsed are turned back into text, so a near miss such as "MyApps" is
        // never expected to round-trip.
        if (c.screen)
            EXPECT_EQ(ScreenInfo::rawValue(*c.screen), c.raw);
    }
}

TEST(ScreenTest, TheBetaChecklistIsVisibleOnlyToBetaTesters)
{
    // The beta screen is added last, so beta testers see the same four screens in the same order,
    // followed by the checklist.
    EXPECT_EQ(ScreenInfo::visible(false),
              (std::vector<Screen> {Screen::myApps, Screen::findApps, Screen::guest, Screen::settings}));
    EXPECT_EQ(ScreenInfo::visible(true), (std::vector<Screen> {Screen::myApps, Screen::findApps, Screen::guest,
                                                               Screen::settings, Screen::beta}));
}

TEST(NavigationTest, StartsOnItsScreenWithNothingToPreview)
{
    const Navigation nav(Screen::guest);
    EXPECT_EQ(nav.screen.get(), Screen::guest);
    EXPECT_FALSE(nav.previewWelcome.get());
    EXPECT_FALSE(nav.previewSetupSteps.get());
    EXPECT_EQ(nav.previewSheet.get(), std::nullopt);
    EXPECT_EQ(ScreenInfo::title(Screen::findApps), "Find apps");
}

} // namespace
} // namespace amb::test
