/*
 * Tests of QtHostMenuBar, which turns a HostMenu tree into a Qt menu bar. Each top-level item
 * becomes a menu, shortcuts become QKeySequences, and mirrored guest items keep their checked,
 * enabled and tool tip state and call their action when triggered. Setting a new main menu
 * replaces the menus of the previous one. On a platform with no global menu, the bar stays
 * detached from windows and a click on a window's badge pops the menus up instead.
 */
#include "Ambrel/Menus/MenuMirror.h"
#include "Ambrel/Menus/QtHostMenuBar.h"
#include "Ambrel/Windows/QtHostDesktop.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QMenu>
#include <QMenuBar>

namespace amb {
namespace {

// Finds a top-level menu by its exact title. Returns null when no action matches, or when the
// matching action has no menu.
QMenu* menuTitled(QMenuBar& bar, const QString& title)
{
    for (QAction* action : bar.actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

// Returns the first action in the menu with that text, or null.
QAction* actionTitled(QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

TEST(QtHostMenuBar, ShowsTheHostMenuWithQtShortcuts)
{
    QtHostMenuBar bar;
    bar.setMainMenu(MenuMirror::defaultMenu());
    QStringList titles;
    for (QAction* action : bar.widget()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList {"Ambrel", "Edit", "Window"}));

    QMenu* edit = menuTitled(*bar.widget(), "Edit");
    ASSERT_NE(edit, nullptr);
    struct Case {
        QString item;
        QKeySequence keys;
    };
    // Each case names an Edit item and the Qt shortcut it must carry. Delete is expected to carry
    // no shortcut at all.
    const std::vector<Case> cases = {
        {"Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {"Delete", QKeySequence()},
    };
    for (const auto& c : cases) {
        QAction* action = actionTitled(*edit, c.item);
        ASSERT_NE(action, nullptr) << c.item.toStdString();
        EXPECT_EQ(action->shortcut(), c.keys) << c.item.toStdString();
    }
    QMenu* app = menuTitled(*bar.widget(), "Ambrel");
    ASSERT_NE(app, nullptr);
    // Hide Others keeps its shortcut even though the item is disabled.
    EXPECT_EQ(actionTitled(*app, "Hide Others")->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H));
    EXPECT_FALSE(actionTitled(*app, "Hide Others")->isEnabled());
}

TEST(QtHostMenuBar, MirroredItemsShowTheGuestsStateAndPress)
{
    int pressed = 0;
    // These items are built by hand, the way a mirror of the guest's menus would be: a checked
    // item with an action, a separator and a disabled item, all under a Format menu.
    HostMenuItem bold;
    bold.title = "Bold";
    bold.checked = true;
    bold.toolTip = "⌘B";
    bold.action = [&] { ++pressed; };
    HostMenuItem disabled;
    disabled.title = "Italic";
    disabled.enabled = false;
    HostMenuItem top;
    top.title = "Format";
    top.submenu = std::make_shared<HostMenu>(HostMenu {"Format", false, {bold, HostMenuItem::makeSeparator(), disabled}});
    auto main = std::make_shared<HostMenu>();
    main->items.push_back(top);

    QtHostMenuBar bar;
    bar.setMainMenu(main);
    // The bar hands back the same shared menu it was given.
    EXPECT_EQ(bar.mainMenu(), main);
    QMenu* format = menuTitled(*bar.widget(), "Format");
    ASSERT_NE(format, nullptr);
    ASSERT_EQ(format->actions().size(), 3);
    QAction* boldAction = format->actions()[0];
    EXPECT_TRUE(boldAction->isChecked());
    EXPECT_EQ(boldAction->toolTip(), "⌘B");
    // The ⌘B in the tool tip stays text only; it is not turned into a Qt shortcut.
    EXPECT_TRUE(boldAction->shortcut().isEmpty());
    EXPECT_TRUE(format->actions()[1]->isSeparator());
    EXPECT_FALSE(format->actions()[2]->isEnabled());
    // trigger() calls the item's action once, through the lambda that captures the counter by
    // reference.
    boldAction->trigger();
    EXPECT_EQ(pressed, 1);
}

// The mirror installs a new menu after every key change and press: the bar keeps only the current one's menus.
TEST(QtHostMenuBar, ANewMainMenuReplacesTheOldMenus)
{
    QtHostMenuBar bar;
    // The default menu has three top-level menus, so three installs must leave three menus, not
    // nine.
    for (int round = 0; round < 3; ++round)
        bar.setMainMenu(MenuMirror::defaultMenu());
    // Flushing deferred deletes makes any pending deleteLater calls run before the menus are
    // counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar.widget()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 3);
    // A null main menu clears the bar entirely, including menus that are not direct children.
    bar.setMainMenu(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bar.widget()->findChildren<QMenu*>().isEmpty());
}

} // namespace
} // namespace amb

namespace amb {
namespace {

TEST(QtHostMenuBar, WithoutAGlobalMenuTheBadgeOpensTheMenus)
{
    QtHostMenuBar bar;
    bar.setMainMenu(MenuMirror::defaultMenu());
    // The offscreen platform used in these tests has no global menu, so the bar is not exported.
    EXPECT_FALSE(bar.isExported()) << "the offscreen platform has no global menu";

    QtHostDesktop desktop;
    // The badge handler pops up the bar's menus at the click position only when they are not
    // exported.
    desktop.onBadgeClicked = [&bar](QPoint position) {
        if (!bar.isExported())
            bar.popup(position);
    };
    auto window = desktop.makeWindow(HostWindowSetup {3, false, nullptr, HostRect {0, 0, 300, 200}, "Doc"});
    window->orderFront();
    // Nothing to export to: the bar stays out of the window instead of showing inside it.
    bar.follow(static_cast<QtHostWindow*>(window.get())->widget());
    // Following a window leaves the bar with no window and no parent, and hidden.
    EXPECT_EQ(bar.window(), nullptr);
    EXPECT_EQ(bar.widget()->parent(), nullptr);
    EXPECT_FALSE(bar.widget()->isVisible());
    StreamBadge* badge = static_cast<QtHostWindow*>(window.get())->widget()->badge();
    // A click on the badge runs onBadgeClicked, which pops the bar up as one menu whose items are
    // its top-level menus.
    QTest::mouseClick(badge, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));

    QMenu* opened = nullptr;
    // The popup is a top-level QMenu, and the last visible one found is taken as the menu that
    // opened.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
            opened = menu;
    ASSERT_NE(opened, nullptr);
    QStringList titles;
    for (QAction* action : opened->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList {"Ambrel", "Edit", "Window"}));
    // Closing the popup keeps it from staying visible among the top-level widgets.
    opened->close();
}

} // namespace
} // namespace amb
