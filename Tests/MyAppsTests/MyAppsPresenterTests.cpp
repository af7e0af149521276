/*
 * Tests the helpers of MyAppsPresenter. The banner control is the one that fits the guest's phase,
 * sleep state, mode and install state. A card's values come from a kept app, its version and
 * whether it runs. The tests also check the More menu's items with which are enabled, and the
 * removal question's title. Banner cases first build a GuestDisplay from the same inputs and hand
 * it on, so they exercise that type too.
 */
#include "Ambrel/UI/MyAppsPresenter.h"

#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

using Phase = GuestSession::Phase;
using Kind = MyAppsPresenter::BannerControl::Kind;
using Action = MyAppsPresenter::MoreItem::Action;

TEST(MyAppsPresenterTest, TheBannerOffersTheOneControlThatFitsTheGuest)
{
    // The transitional phases (starting, reconnecting, suspending, stopping) give a spinner with
    // no title whatever the flags. Running gives Sleep now. Stopped gives Wake up when asleep and
    // Start when installed or in Simulation. Set up the virtual Mac appears only when stopped, not
    // installed and not in Simulation.
    const struct {
        const char* name;
        Phase phase;
        bool asleep;
        bool simulation;
        bool installed;
        Kind kind;
        const char* title;
    } cases[] = {
        {"starting", Phase::starting, false, true, true, Kind::spinner, ""},
        {"reconnecting", Phase::reconnecting, false, false, true, Kind::spinner, ""},
        {"going to sleep", Phase::suspending, false, false, true, Kind::spinner, ""},
        {"stopping", Phase::stopping, false, true, false, Kind::spinner, ""},
        {"running", Phase::running, false, false, true, Kind::sleep, "Sleep now"},
        {"running in Simulation", Phase::running, false, true, false, Kind::sleep, "Sleep now"},
        {"asleep", Phase::stopped, true, false, true, Kind::start, "Wake up"},
        {"stopped", Phase::stopped, false, false, true, Kind::start, "Start"},
        {"stopped in Simulation, nothing installed", Phase::stopped, false, true, false, Kind::start, "Start"},
        {"nothing installed", Phase::stopped, false, false, false, Kind::setUp, "Set up the virtual Mac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // bannerControl gets simulation and asleep again beside the display, so each case passes
        // the same flags to both calls.
        const auto display = GuestDisplay::make(c.phase, c.asleep, c.simulation, AmbrelSettings {});
        const auto control = MyAppsPresenter::bannerControl(display, c.simulation, c.installed, c.asleep);
        EXPECT_EQ(control.kind, c.kind);
        EXPECT_EQ(control.title, c.title);
    }
}

TEST(MyAppsPresenterTest, ACardShowsTheKeptAppAsItStandsNow)
{
    // A real app bundle is made on disk because which icon a card shows depends on whether the
    // original still exists.
    test::TempFolder root;
    const auto original = root / "Original.app";
    test::makeSimpleApp(original, "com.example.Original");
    const MigratedApp present {"com.example.Original", "Original", original.string(), "/Applications/Original.app",
                               (root / "Launchers/Original.app").string(), {}};
    // The same app, but its original path points at a bundle that was never created.
    MigratedApp gone = present;
    gone.originalPath = (root / "Gone.app").string();

    // The icon comes from the original while it exists and from the shim path once it is gone. A
    // missing version shows an en dash. A running app's button reads Show instead of Open, and the
    // accessible label adds the app name either way.
    const struct {
        const char* name;
        MigratedApp app;
        std::optional<std::string> version;
        bool running;
        std::string icon;
        std::string versionShown;
        std::string button;
        std::string label;
    } cases[] = {
        {"kept, stopped", present, "2.1", false, present.originalPath, "2.1", "Open", "Open Original"},
        {"original gone", gone, "2.1", false, present.shimPath, "2.1", "Open", "Open Original"},
        {"no version", present, std::nullopt, false, present.originalPath, "\u2013", "Open", "Open Original"},
        {"running", present, "2.1", true, present.originalPath, "2.1", "Show", "Show Original"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto values = MyAppsPresenter::cardValues(c.app, c.version, c.running);
        EXPECT_EQ(values.name, "Original");
        EXPECT_EQ(values.iconPath, c.icon);
        EXPECT_EQ(values.version, c.versionShown);
        EXPECT_EQ(values.running, c.running);
        EXPECT_EQ(values.buttonTitle, c.button);
        EXPECT_EQ(values.buttonLabel, c.label);
        EXPECT_EQ(values.moreLabel, "More for Original");
    }
}

TEST(MyAppsPresenterTest, TheMoreMenuChangesNothingThatARunningAppOrAReviewRunForbids)
{
    using Items = std::vector<MyAppsPresenter::MoreItem>;
    // Reveal is enabled in every case, and Add to Favourites is disabled only in read-only runs.
    // Remove is disabled when the app runs or the run is read-only. Its title asks to quit first
    // whenever the app runs, even when read-only would already forbid it.
    const struct {
        const char* name;
        bool running;
        bool readOnly;
        Items items;
    } cases[] = {
        {"stopped", false, false,
         {{Action::reveal, "Show Launcher in File Manager", true},
          {Action::addToFavourites, "Add to Favourites", true},
          {Action::remove, "Remove from Ambrel…", true}}},
        {"running", true, false,
         {{Action::reveal, "Show Launcher in File Manager", true},
          {Action::addToFavourites, "Add to Favourites", true},
          {Action::remove, "Remove from Ambrel (quit it first)", false}}},
        {"read-only", false, true,
         {{Action::reveal, "Show Launcher in File Manager", true},
          {Action::addToFavourites, "Add to Favourites", false},
          {Action::remove, "Remove from Ambrel…", false}}},
        {"running, read-only", true, true,
         {{Action::reveal, "Show Launcher in File Manager", true},
          {Action::addToFavourites, "Add to Favourites", false},
          {Action::remove, "Remove from Ambrel (quit it first)", false}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MyAppsPresenter::moreMenu(c.running, c.readOnly), c.items) << c.name;
}

TEST(MyAppsPresenterTest, TheRemovalQuestionNamesItsApp)
{
    // Only the name is set; the title is built from it, and with no app the question falls back to
    // a generic one.
    MigratedApp app;
    app.name = "Chess";
    EXPECT_EQ(MyAppsPresenter::removalTitle(app), "Remove Chess from Ambrel?");
    EXPECT_EQ(MyAppsPresenter::removalTitle(std::nullopt), "Remove this app from Ambrel?");
}

} // namespace
} // namespace amb
