/*
 * Exercises MyAppsView on a ScreenFixture model shown in a real window. It covers the empty state
 * and its path to Find apps, the card grid with the add card last, and opening a card's launcher.
 * It also covers the removal dialog's lifecycle, read-only runs, adding to favourites, and the
 * banner taking the guest through start and sleep. More-menu actions go straight through choose,
 * and effects are read back from the fake desktop, the favourites store, the model state and
 * nav.screen.
 */
#include "ScreenFixture.h"

#include "Ambrel/UI/AddAppCard.h"
#include "Ambrel/UI/AppCard.h"
#include "Ambrel/UI/GuestBanner.h"
#include "Ambrel/UI/MyAppsView.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/IconButton.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace amb::test {
namespace {

using Action = MyAppsPresenter::MoreItem::Action;

// Members are declared fixture first, then view, so the reference is bound before the view is
// built on the fixture's model, session and navigation.
struct Shown {
    ScreenFixture& fixture;
    MyAppsView view;

    // present waits until the window is active, so the keyboard events the tests send reach the
    // view.
    explicit Shown(ScreenFixture& f) : fixture(f), view(*f.made, *f.made->session(), f.nav) { present(view); }
};

TEST(MyAppsViewTest, WithNothingKeptReturnLeadsToFindApps)
{
    ScreenFixture fixture;
    Shown screen(fixture);
    EXPECT_TRUE(screen.view.cards().empty());
    // With no cards the layout keeps a bottom margin of 24; with cards it drops to 0.
    EXPECT_EQ(screen.view.layout()->contentsMargins().bottom(), 24);
    ASSERT_NE(buttonNamed(screen.view, "Find apps"), nullptr);
    // Return in the empty state moves navigation to the find-apps screen.
    QTest::keyClick(&screen.view, Qt::Key_Return);
    EXPECT_EQ(fixture.nav.screen.get(), Screen::findApps);
}

TEST(MyAppsViewTest, KeptAppsFillFourEqualColumnsWithTheAddCardLast)
{
    ScreenFixture fixture({"Alpha", "Beta", "Gamma", "Delta"});
    Shown screen(fixture);
    // Lets queued model updates reach the view before the cards are read.
    QCoreApplication::processEvents();
    const auto cards = screen.view.cards();
    // Cards follow the order of the model's migrated list, and each shows the fixture apps'
    // version 1.0.
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(screen.view.layout()->contentsMargins().bottom(), 0);
    EXPECT_EQ(buttonNamed(screen.view, "Find apps"), nullptr);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i]->values().name, fixture.made->state->migrated[i].name);
        EXPECT_EQ(cards[i]->values().version, "1.0");
    }
    // The fifth cell, the add card, opens the second row; the columns share the width.
    QCoreApplication::processEvents();
    // Flushes pending layout requests so the geometry read below is final.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* add = screen.view.addCard();
    ASSERT_NE(add, nullptr);
    // The add card sits in the first column, one card height plus a 14-pixel row gap below the
    // first card.
    EXPECT_EQ(add->y(), cards[0]->y() + cards[0]->height() + 14);
    EXPECT_EQ(add->x(), cards[0]->x());
    EXPECT_NEAR(cards[1]->width(), cards[0]->width(), 1);
    EXPECT_NEAR(cards[3]->x() - cards[2]->x(), cards[1]->x() - cards[0]->x(), 1);
    EXPECT_NEAR(add->width(), cards[0]->width(), 1);

    // A click 6 pixels in from the add card's bottom-left corner goes to find apps too, not just a
    // click on its centre.
    QTest::mouseClick(add, Qt::LeftButton, {}, QPoint(6, add->height() - 6));
    EXPECT_EQ(fixture.nav.screen.get(), Screen::findApps);
}

TEST(MyAppsViewTest, ACardOpensItsOwnLauncher)
{
    ScreenFixture fixture({"Alpha", "Beta"});
    Shown screen(fixture);
    auto* open = buttonNamed(screen.view, "Open Beta");
    ASSERT_NE(open, nullptr);
    // Opening a card opens its launcher at the shim path, not the original bundle.
    open->click();
    EXPECT_EQ(fixture.desktop->opened, std::vector<std::filesystem::path> {fixture.kept("Beta").shimPath});
}

TEST(MyAppsViewTest, TheRemovalQuestionKeepsTheAppItWasAskedFor)
{
    ScreenFixture fixture({"Alpha", "Beta", "Gamma"});
    Shown screen(fixture);
    const MigratedApp alpha = fixture.kept("Alpha");
    // Choosing remove opens the dialog and remembers the app it was asked for.
    screen.view.choose(Action::remove, alpha);
    QMessageBox* dialog = screen.view.removalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), "Remove Alpha from Ambrel?");
    EXPECT_EQ(screen.view.pendingRemoval(), alpha);

    // The grid changes under the open question.
    const MigratedApp beta = fixture.kept("Beta");
    // Removing Beta while the dialog is open rebuilds the grid to two cards, yet the dialog text
    // and the pending app stay on Alpha.
    fixture.made->removeMigrated(beta);
    ASSERT_EQ(screen.view.cards().size(), 2u);
    EXPECT_EQ(dialog->text(), "Remove Alpha from Ambrel?");
    // Confirming clears the pending app and the dialog and removes Alpha, leaving only Gamma;
    // Alpha's launcher is trashed after Beta's.
    buttonNamed(*dialog, "Remove")->click();

    EXPECT_FALSE(screen.view.pendingRemoval());
    EXPECT_EQ(screen.view.removalDialog(), nullptr);
    ASSERT_EQ(fixture.made->state->migrated.size(), 1u);
    EXPECT_EQ(fixture.made->state->migrated[0].name, "Gamma");
    EXPECT_EQ(fixture.desktop->trashed,
              (std::vector<std::filesystem::path> {fixture.launcher("Beta"), fixture.launcher("Alpha")}));
}

TEST(MyAppsViewTest, CancelKeepsTheApp)
{
    ScreenFixture fixture({"Alpha"});
    Shown screen(fixture);
    screen.view.choose(Action::remove, fixture.kept("Alpha"));
    ASSERT_NE(screen.view.removalDialog(), nullptr);
    // Cancel clears the dialog state but keeps the app and trashes nothing.
    buttonNamed(*screen.view.removalDialog(), "Cancel")->click();
    EXPECT_FALSE(screen.view.pendingRemoval());
    EXPECT_EQ(screen.view.removalDialog(), nullptr);
    EXPECT_EQ(fixture.made->state->migrated.size(), 1u);
    EXPECT_TRUE(fixture.desktop->trashed.empty());
}

TEST(MyAppsViewTest, TheLastRemovalBringsTheEmptyStateBack)
{
    ScreenFixture fixture({"Alpha"});
    Shown screen(fixture);
    screen.view.choose(Action::remove, fixture.kept("Alpha"));
    buttonNamed(*screen.view.removalDialog(), "Remove")->click();
    // Removing the last app brings back the empty state with its Find apps button.
    EXPECT_TRUE(screen.view.cards().empty());
    EXPECT_NE(buttonNamed(screen.view, "Find apps"), nullptr);
}

TEST(MyAppsViewTest, AReviewRunNeitherRemovesNorAddsToFavourites)
{
    ScreenFixture fixture({"Alpha"});
    fixture.made->readOnly = true;
    Shown screen(fixture);
    const auto before = fixture.favourites();
    // In a read-only run remove opens no dialog and adding to favourites changes nothing, but
    // reveal still shows the launcher.
    screen.view.choose(Action::remove, fixture.kept("Alpha"));
    EXPECT_EQ(screen.view.removalDialog(), nullptr);
    screen.view.choose(Action::addToFavourites, fixture.kept("Alpha"));
    EXPECT_EQ(fixture.favourites(), before);
    screen.view.choose(Action::reveal, fixture.kept("Alpha"));
    EXPECT_EQ(fixture.desktop->revealed, std::vector<std::filesystem::path> {fixture.launcher("Alpha")});
}

TEST(MyAppsViewTest, AddToFavouritesAddsJustThatLauncher)
{
    ScreenFixture fixture({"Alpha", "Beta"});
    // With addToDock off, the favourites afterwards hold the schema's default files.desktop first
    // plus one tile for Beta.
    fixture.made->state.modify([](PersistedState& s) { s.settings.addToDock = false; });
    Shown screen(fixture);
    screen.view.choose(Action::addToFavourites, fixture.kept("Beta"));
    const auto tiles = fixture.favourites();
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0], "files.desktop");
}

TEST(MyAppsViewTest, TheBannerStartsTheGuestAndThenOffersSleep)
{
    ScreenFixture fixture;
    Shown screen(fixture);
    // Stopping first gives the banner a known stopped state to start from.
    await(fixture.made->session()->stop(std::chrono::seconds(3)));
    auto* banner = screen.view.banner();
    ASSERT_NE(banner, nullptr);
    // On failure the message prints the session's phase to show where the guest got stuck.
    ASSERT_TRUE(spinUntil([&] { return banner->control() && banner->control()->text() == "Start"; }))
        << phaseName(fixture.made->session()->phase());
    banner->control()->click();
    ASSERT_TRUE(spinUntil([&] { return banner->control() && banner->control()->text() == "Sleep now"; }));
    banner->control()->click();
    ASSERT_TRUE(spinUntil([&] { return banner->control() && banner->control()->text() == "Wake up"; }));
    // Sleeping went through the simulation's suspend exactly once.
    EXPECT_EQ(fixture.simulation->suspends, 1);
    // The start's agent-status refresh can still be waiting on the link the sleep let go of: stopping the guest
    // ends it, and the test waits until it has let go of the model, so nothing is left mid-way at exit.
    await(fixture.made->session()->stop(std::chrono::seconds(3)));
    // Waits until the fixture holds the only reference to the model, so no background work still
    // uses it at exit.
    EXPECT_TRUE(spinUntil([&] { return fixture.made.use_count() == 1; }));
}

} // namespace
} // namespace amb::test
