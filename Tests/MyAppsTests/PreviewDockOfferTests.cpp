/*
 * Checks previewDockOffer. With nothing kept it offers three sample system apps stamped with the
 * given time. Otherwise it offers the kept apps in order, at most four: six kept give the first
 * four, and two kept give both.
 */
#include "Ambrel/App/PreviewDockOffer.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

TEST(PreviewDockOfferTest, OffersTheFirstFourKeptAppsOrThreeSamples)
{
    // Any fixed time serves; it is only compared back against the samples' stamp.
    const Timestamp now = Timestamp {} + std::chrono::hours(1000);
    const auto samples = previewDockOffer({}, now);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0], (MigratedApp {"preview.TextEdit.app", "TextEdit", "/System/Applications/TextEdit.app",
                                        "/System/Applications/TextEdit.app", "/System/Applications/TextEdit.app", now}));
    EXPECT_EQ(samples[1].name, "Chess");
    EXPECT_EQ(samples[2].bundleID, "preview.Stickies.app");

    std::vector<MigratedApp> kept;
    for (const char* name : {"A", "B", "C", "D", "E", "F"})
        kept.push_back({std::string("com.example.") + name, name, "", "", "", now});
    const auto four = previewDockOffer(kept, now);
    EXPECT_EQ(four, std::vector<MigratedApp>(kept.begin(), kept.begin() + 4));
    const std::vector<MigratedApp> two(kept.begin(), kept.begin() + 2);
    EXPECT_EQ(previewDockOffer(two, now), two);
}

} // namespace
} // namespace amb
