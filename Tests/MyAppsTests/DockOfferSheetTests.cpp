/*
 * Checks the sheet that offers to add kept apps to the favourites. A fixture with eight kept apps
 * opens it over a plain window, and each test answers it one way: Return, Escape or a plain close.
 * Each then reads the in-memory state, the stored state and the favourites, and makes one more
 * keep to see whether the offer comes back.
 */
#include "ScreenFixture.h"

#include "Ambrel/Dock/DockTiles.h"
#include "Ambrel/UI/DockOfferSheet.h"

#include <QTest>

#include <gtest/gtest.h>

namespace amb::test {
namespace {

const std::vector<std::string> eight {"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8"};

// Members are built in declaration order, so the fixture exists before the sheet reads it, and the
// window is presented before the sheet is made as its child.
struct Offer {
    ScreenFixture fixture {eight};
    QWidget window;
    std::unique_ptr<DockOfferSheet> sheet;

    Offer()
    {
        present(window);
        sheet = std::make_unique<DockOfferSheet>(*fixture.made, &window);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    }
};

TEST(DockOfferSheetTest, EightKeptAppsShowSixAndAddAllEight)
{
    Offer offer;
    // The offer holds all eight apps while the sheet shows only six cells; Return still adds all
    // eight.
    ASSERT_EQ(offer.fixture.made->dockOffer->size(), 8u);
    EXPECT_EQ(offer.sheet->cellCount(), 6);
    QTest::keyClick(offer.sheet.get(), Qt::Key_Return);

    EXPECT_FALSE(offer.sheet->isVisible());
    EXPECT_TRUE(offer.fixture.made->dockOffer->empty());
    EXPECT_EQ(offer.fixture.made->state->settings.addToDock, true);
    const auto tiles = offer.fixture.favourites();
    // Nine tiles means one tile besides the eight launchers checked below.
    ASSERT_EQ(tiles.size(), 9u);
    for (const auto& name : eight)
        EXPECT_TRUE(DockTiles::contains(tiles, offer.fixture.launcher(name))) << name;
    EXPECT_EQ(offer.fixture.made->store().load().settings.addToDock, true);

    // A later keep goes to the favourites without asking.
    offer.fixture.keep({offer.fixture.app("Later")});
    EXPECT_TRUE(offer.fixture.made->dockOffer->empty());
    EXPECT_TRUE(DockTiles::contains(offer.fixture.favourites(), offer.fixture.launcher("Later")));
}

TEST(DockOfferSheetTest, EscapeSaysNotNow)
{
    Offer offer;
    const auto before = offer.fixture.favourites();
    QTest::keyClick(offer.sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(offer.sheet->isVisible());
    EXPECT_TRUE(offer.fixture.made->dockOffer->empty());
    // Escape stores false, unlike a plain close, which leaves the answer unset; with false a later
    // keep neither asks nor changes the favourites.
    EXPECT_EQ(offer.fixture.made->state->settings.addToDock, false);
    EXPECT_EQ(offer.fixture.made->store().load().settings.addToDock, false);
    EXPECT_EQ(offer.fixture.favourites(), before);

    offer.fixture.keep({offer.fixture.app("Later")});
    EXPECT_TRUE(offer.fixture.made->dockOffer->empty());
    EXPECT_EQ(offer.fixture.favourites(), before);
}

TEST(DockOfferSheetTest, ACloseByOtherMeansDropsTheOfferAndStoresNothing)
{
    Offer offer;
    const auto before = offer.fixture.favourites();
    offer.sheet->close();
    EXPECT_FALSE(offer.sheet->isVisible());
    EXPECT_TRUE(offer.fixture.made->dockOffer->empty());
    EXPECT_EQ(offer.fixture.made->state->settings.addToDock, std::nullopt);
    EXPECT_EQ(offer.fixture.favourites(), before);

    // Unanswered, the offer comes again with the next keep.
    offer.fixture.keep({offer.fixture.app("Later")});
    // Only the new app is offered; the eight from the dropped offer are not queued again.
    EXPECT_EQ(offer.fixture.made->dockOffer->size(), 1u);
}

} // namespace
} // namespace amb::test
