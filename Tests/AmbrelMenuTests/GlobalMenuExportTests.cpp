#include "ExportedMenu.h"
#include "MenuTestEnvironment.h"

#include "Ambrel/Menus/MenuMirror.h"
#include "Ambrel/Menus/QtHostMenuBar.h"
#include "Ambrel/Windows/QtHostDesktop.h"

#include <gtest/gtest.h>

#include <QMenuBar>
#include <QTest>

namespace amb::test {
namespace {

StreamWindow* widgetOf(HostWindow& window)
{
    return static_cast<QtHostWindow&>(window).widget();
}

std::uint32_t windowID(HostWindow& window)
{
    return static_cast<std::uint32_t>(widgetOf(window)->winId());
}

// The exported layout of the menu registered for a window; nothing when none is.
std::optional<ExportedMenu> exportedFor(HostWindow& window)
{
    auto& registrar = MenuTestEnvironment::ready()->registrar();
    const auto registration = registrar.registration(windowID(window));
    if (!registration)
        return std::nullopt;
    return ExportedMenu::read(registrar.connection(), registration->service, registration->path);
}

std::shared_ptr<HostMenu> guestLikeMenu()
{
    HostMenuItem close;
    close.title = "Save & Close";
    close.checked = true;
    close.action = [] {};
    HostMenuItem off;
    off.title = "Print";
    off.enabled = false;
    off.action = [] {};
    HostMenuItem top;
    top.title = "File";
    top.submenu = std::make_shared<HostMenu>(HostMenu {"File", false, {close, HostMenuItem::makeSeparator(), off}});
    auto main = std::make_shared<HostMenu>();
    main->items.push_back(top);
    return main;
}

// With a global menu on the session bus, the one bar is exported for the window that has the keyboard, moves
// with the keyboard between windows, shows no bar inside them, and outlives the windows it was in.
TEST(GlobalMenuExport, TheBarIsExportedForTheActiveWindowAndFollowsIt)
{
    if (!MenuTestEnvironment::ready())
        GTEST_SKIP() << "no test display or D-Bus session";
    QtHostMenuBar bar;
    ASSERT_TRUE(bar.isExported()) << "Qt did not see the registrar";
    bar.setMainMenu(MenuMirror::defaultMenu());

    QtHostDesktop desktop;
    auto first = desktop.makeWindow(HostWindowSetup {11, false, nullptr, HostRect {0, 0, 320, 200}, "First"});
    auto second = desktop.makeWindow(HostWindowSetup {12, false, nullptr, HostRect {400, 0, 320, 200}, "Second"});
    auto popup = desktop.makeWindow(HostWindowSetup {13, true, first.get(), HostRect {10, 10, 80, 60}, "Menu"});
    first->orderFront();
    second->orderFront();
    popup->orderFront();

    bar.follow(widgetOf(*first));
    EXPECT_EQ(bar.window(), widgetOf(*first));
    EXPECT_FALSE(bar.widget()->isVisible()) << "an exported bar is never drawn in the window";
    auto exported = exportedFor(*first);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->labels(), (QStringList {"Ambrel", "Edit", "Window"}));
    const ExportedMenu* edit = exported->child("Edit");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->labels(), (QStringList {"Undo", "Redo", "", "Cut", "Copy", "Paste", "Delete", "Select All"}));
    EXPECT_EQ(edit->children[2].type, "separator");

    // A new main menu reaches the exported one; titles stay as given, ampersands included, with state.
    bar.setMainMenu(guestLikeMenu());
    exported = exportedFor(*first);
    ASSERT_TRUE(exported);
    ASSERT_EQ(exported->labels(), (QStringList {"File"}));
    const ExportedMenu& file = exported->children[0];
    ASSERT_EQ(file.children.size(), 3u);
    EXPECT_EQ(file.children[0].label, "Save & Close");
    EXPECT_EQ(file.children[0].toggleState, 1);
    EXPECT_FALSE(file.children[2].enabled);

    // A pop-up window keeps the bar where it is; an ordinary window that becomes active takes it.
    bar.follow(widgetOf(*popup));
    EXPECT_EQ(bar.window(), widgetOf(*first));
    second->makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.window() == widgetOf(*second); }, 10000))
        << "the active window did not take the bar";
    EXPECT_FALSE(MenuTestEnvironment::ready()->registrar().registration(windowID(*first)));
    exported = exportedFor(*second);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->labels(), (QStringList {"File"}));

    // The window goes; the bar does not go with it.
    second.reset();
    QTest::qWait(0);
    ASSERT_NE(bar.widget(), nullptr);
    EXPECT_EQ(bar.window(), nullptr);
    bar.follow(widgetOf(*first));
    exported = exportedFor(*first);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->labels(), (QStringList {"File"}));
}

} // namespace
} // namespace amb::test
