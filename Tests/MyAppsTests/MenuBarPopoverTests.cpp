/*
 * Drives the menu-bar popover and its controller against a real fixture model. Calls counts each
 * action the popover fires, while showsText and buttonNamed find visible widgets by their text.
 * Because the popover rebuilds its rows as session state arrives, the tests wait with spinUntil.
 * One test follows the guest from stopped to running and then to open kept apps. Another checks
 * that Return and the command buttons fire their actions, and the last checks that without a
 * system tray the controller has no item and toggle shows nothing.
 */
#include "ScreenFixture.h"

#include "Ambrel/UI/MenuBarController.h"
#include "Ambrel/UI/MenuBarPopover.h"

#include <QLabel>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace amb::test {
namespace {

// Each field counts how often its matching popover action ran, so a test can check that one press
// fired exactly one action.
struct Calls {
    int openMain = 0;
    int showVMWindow = 0;
    int reportProblem = 0;
    int quit = 0;

    MenuBarPopover::Actions actions()
    {
        // Only the first four Actions slots get lambdas, each bumping its own counter; the fifth
        // is value-initialized. The lambdas capture this, so a Calls object must outlive any
        // popover built from its actions.
        return {[this] { ++openMain; }, [this] { ++showVMWindow; }, [this] { ++reportProblem; }, [this] { ++quit; }, {}};
    }
};

// Only visible labels count, so a label that exists but is hidden does not satisfy the check.
bool showsText(const QWidget& widget, const QString& text)
{
    for (const auto* label : widget.findChildren<QLabel*>())
        if (label->isVisible() && label->text() == text)
            return true;
    return false;
}

TEST(MenuBarPopoverTest, FollowsTheGuestAndItsOpenApps)
{
    ScreenFixture fixture({"Alpha", "Beta", "Gamma", "Delta"});
    const auto session = fixture.made->session();
    // The keep started the guest.
    await(session->stop(std::chrono::seconds(3)));
    Calls calls;
    MenuBarPopover popover(*fixture.made, calls.actions());
    popover.popUp({});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    EXPECT_EQ(popover.width(), MenuBarPopover::popoverWidth);
    // With the guest stopped no kept app is open, so the empty-state line is shown.
    EXPECT_TRUE(showsText(popover, "No kept apps are open."));
    // The rows are rebuilt as the session's state arrives: wait until they show.
    ASSERT_TRUE(spinUntil([&] { return buttonNamed(popover, "Put the virtual Mac to sleep") != nullptr; }));
    // Sleep and Stop are present but disabled while the guest is stopped.
    EXPECT_FALSE(buttonNamed(popover, "Put the virtual Mac to sleep")->isEnabled());
    ASSERT_NE(buttonNamed(popover, "Stop the virtual Mac"), nullptr);
    EXPECT_FALSE(buttonNamed(popover, "Stop the virtual Mac")->isEnabled());

    // The buttons turn on only once the popover has seen the running state, hence the spin rather
    // than an immediate check.
    await(session->ensureStarted());
    ASSERT_TRUE(spinUntil([&] {
        const auto* sleep = buttonNamed(popover, "Put the virtual Mac to sleep");
        return sleep && sleep->isEnabled();
    }));
    EXPECT_TRUE(buttonNamed(popover, "Stop the virtual Mac")->isEnabled());
    EXPECT_EQ(buttonNamed(popover, "Show the virtual Mac’s window (debug)"), nullptr);

    // The set of kept bundle IDs is handed to every launch call below.
    std::set<std::string> kept;
    for (const auto& app : fixture.made->state->migrated)
        kept.insert(app.bundleID);
    // Started in the other order than they are kept, and one guest app that is not kept.
    for (const auto& id : {fixture.kept("Gamma").bundleID, fixture.kept("Alpha").bundleID, std::string("com.other.Tool")})
        await(session->launch({false, id, {}}, kept, nullptr, std::nullopt, false));
    // Three apps were launched, but only the two kept ones become open-app rows, ordered by the
    // kept list: Alpha comes first although Gamma started first.
    ASSERT_TRUE(spinUntil([&] { return popover.values().openApps.size() == 2; }));
    EXPECT_EQ(popover.values().openApps[0].name, "Alpha");
    // Two rows need no scroll area.
    EXPECT_EQ(popover.findChild<QScrollArea*>(), nullptr);
    auto* show = buttonNamed(popover, "Show Gamma");
    ASSERT_NE(show, nullptr);
    // Show opens Gamma's launcher on the fake desktop and leaves the popover open.
    show->click();
    EXPECT_EQ(fixture.desktop->opened, std::vector<std::filesystem::path> {fixture.launcher("Gamma")});
    EXPECT_TRUE(popover.isVisible());

    // Stopping here leaves no guest running when the fixture goes away.
    await(session->stop(std::chrono::seconds(3)));
}

TEST(MenuBarPopoverTest, ReturnOpensTheWindowAndTheCommandsRunTheirActions)
{
    ScreenFixture fixture;
    Calls calls;
    MenuBarPopover popover(*fixture.made, calls.actions());
    popover.popUp({});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    // Return fires the open-main action.
    QTest::keyClick(&popover, Qt::Key_Return);
    EXPECT_EQ(calls.openMain, 1);
    buttonNamed(popover, "Report a problem…")->click();
    EXPECT_EQ(calls.reportProblem, 1);
    buttonNamed(popover, "Quit Ambrel")->click();
    EXPECT_EQ(calls.quit, 1);
}

TEST(MenuBarPopoverTest, WithoutATrayThereIsNoItemAndNoPopover)
{
    ScreenFixture fixture;
    Calls calls;
    MenuBarController controller(*fixture.made, calls.actions());
    // The test needs an environment without a system tray; where one exists this assertion fails
    // instead of testing something else.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_EQ(controller.item(), nullptr);
    // Toggling without a tray item must still not show the popover.
    controller.toggle();
    EXPECT_FALSE(controller.popover().isVisible());
}

} // namespace
} // namespace amb::test
