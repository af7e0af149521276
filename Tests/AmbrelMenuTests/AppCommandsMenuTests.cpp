#include "MenuTestEnvironment.h"
#include "ModelFixture.h"

#include "Ambrel/App/Navigation.h"
#include "Ambrel/Menus/MenuGuest.h"
#include "Ambrel/Menus/MenuMirror.h"
#include "Ambrel/Menus/QtHostMenuBar.h"
#include "Ambrel/UI/AppCommands.h"
#include "Ambrel/Windows/QtHostDesktop.h"
#include "Support/Session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <algorithm>

namespace amb::test {
namespace {

// With a global menu, Ctrl+R reaches the scan through the exported bar alone: the main window adds no key of
// its own (Qt would fire neither of two), and one press is one scan.
TEST(AppCommandsMenu, CtrlRThroughTheExportedBarScansOnce)
{
    if (!MenuTestEnvironment::ready())
        GTEST_SKIP() << "no test display or D-Bus session";
    ModelFixture fixture;
    const auto model = fixture.make();
    Navigation nav(Screen::settings);
    auto bar = std::make_shared<QtHostMenuBar>();
    ASSERT_TRUE(bar->isExported());
    MenuMirror mirror(MenuGuest::of(model->session()), bar, std::make_shared<QtHostDesktop>());
    QWidget window;
    int shown = 0;
    AppCommands commands(model, &nav, [&](bool) { ++shown; });
    mirror.addAppMenuItems(commands.appMenuItems());
    mirror.addHelpMenu(commands.helpMenuItems());

    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // No window manager need run: the shortcut follows Qt's own active window.
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(QApplication::activeWindow(), &window);
    bar->follow(&window);
    ASSERT_EQ(bar->window(), &window);

    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(nav.screen.get(), Screen::findApps);
    ASSERT_TRUE(spinUntil([&] { return !model->busy.get(); }));
    const auto scans = std::count_if(model->log->begin(), model->log->end(),
                                     [](const std::string& line) { return line.starts_with("Scanned "); });
    EXPECT_EQ(scans, 1);
}

} // namespace
} // namespace amb::test
