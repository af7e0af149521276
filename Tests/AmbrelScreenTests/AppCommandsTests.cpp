/*
 * Tests AppCommands against a screen fixture's model and navigation, with a real active window
 * that carries its shortcuts, so key clicks travel through Qt's shortcut handling. The callback
 * given to AppCommands records each request to bring the window forward, with its flag, in
 * `shown`. The tests check the menu items, the Ctrl+R and Ctrl+, shortcuts, and the report preset.
 */
#include "ScreenFixture.h"

#include "Ambrel/UI/AppCommands.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>

namespace amb::test {
namespace {

// Appends " ^key" when an item has a key, so "Settings…" with key "," reads "Settings… ^,".
std::vector<std::string> titles(const std::vector<HostMenuItem>& items)
{
    std::vector<std::string> result;
    for (const auto& item : items)
        result.push_back(item.title + (item.key.empty() ? "" : " ^" + item.key));
    return result;
}

struct CommandsFixture : ScreenFixture {
    // Members are built in declaration order: `shown` exists before `commands`, which captures
    // `this` to append to it.
    CommandsFixture() : commands(model, &nav, [this](bool activate) { shown.push_back(activate); })
    {
        commands.addWindowShortcuts(window);
        window.show();
        // Window shortcuts fire only in the active window, so the test waits until it is active.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    std::size_t scans() const
    {
        // Counts log lines starting with "Scanned ", one per finished scan.
        return std::size_t(std::count_if(model->log->begin(), model->log->end(),
                                         [](const std::string& line) { return line.starts_with("Scanned "); }));
    }

    std::vector<bool> shown;
    AppCommands commands;
    QWidget window;
};

TEST(AppCommandsTest, TheMenusHoldTheApplicationsOwnCommands)
{
    CommandsFixture fixture;
    EXPECT_EQ(titles(fixture.commands.appMenuItems()),
              (std::vector<std::string> {"About Ambrel", "Settings… ^,", "Scan for Intel-only apps ^r"}));
    EXPECT_EQ(titles(fixture.commands.helpMenuItems()), (std::vector<std::string> {"Report a Problem…"}))
        << "a release build has no beta checklist";
    // Every item with a key uses the command modifier, and no item without a key does.
    for (const auto& item : fixture.commands.appMenuItems())
        EXPECT_EQ(item.modifiers.command, !item.key.empty());
}

TEST(AppCommandsTest, CtrlRScansOnceAndNeverOnTopOfOtherWork)
{
    CommandsFixture fixture;
    fixture.nav.screen.set(Screen::settings);
    // While busy, Ctrl+R must change nothing: no screen switch, no new busy text, no call to bring
    // the window forward.
    fixture.model->busy.set("Keeping Pages…");
    QTest::keyClick(&fixture.window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(fixture.shown.empty()) << "not even the window comes forward";
    EXPECT_EQ(fixture.nav.screen.get(), Screen::settings);
    EXPECT_EQ(fixture.model->busy.get(), "Keeping Pages…");

    fixture.model->busy.set(std::nullopt);
    QTest::keyClick(&fixture.window, Qt::Key_R, Qt::ControlModifier);
    // Ctrl+R brings the window forward, with true, and switches to the find-apps screen.
    EXPECT_EQ(fixture.shown, (std::vector<bool> {true}));
    EXPECT_EQ(fixture.nav.screen.get(), Screen::findApps);
    // The scan runs after the key handler returns, so the fixture settles before counting.
    fixture.settle();
    EXPECT_EQ(fixture.scans(), 1u);

    // Ctrl+, opens Settings and brings the window forward a second time.
    QTest::keyClick(&fixture.window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(fixture.nav.screen.get(), Screen::settings);
    EXPECT_EQ(fixture.shown.size(), 2u);
}

TEST(AppCommandsTest, EachReportIsAFreshPreset)
{
    CommandsFixture fixture;
    fixture.commands.reportProblem();
    ASSERT_TRUE(fixture.model->reportPreset.get());
    // Each call sets a new preset id, so the second one must differ from this one.
    const std::string first = fixture.model->reportPreset.get()->id;
    fixture.commands.reportProblem();
    EXPECT_NE(fixture.model->reportPreset.get()->id, first);
    EXPECT_EQ(fixture.model->reportPreset.get()->topic, ReportTopic::appDoesNotWork);
    EXPECT_EQ(fixture.shown.size(), 2u);
}

} // namespace
} // namespace amb::test
