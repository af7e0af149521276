#include "MirroredSession.h"
#include "Support/Session/SessionTestSupport.h"
#include "UserInput.h"
#include "WindowPixels.h"
#include "Support/X11/X11TestSupport.h"

#include "Ambrel/Menus/MenuGuest.h"
#include "Ambrel/Menus/MenuMirror.h"
#include "Ambrel/Menus/QtHostMenuBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace amb::test {
namespace {

// Two apps side by side on the guest display, opened through the session.
struct TwoApps {
    explicit TwoApps(bool simulation) : run(simulation) {}

    MirroredSession run;
    XConnection guest {mirrorDisplays().guest};
    XConnection host {mirrorDisplays().host};
    OpenedApp first = run.open({"First", 40, 40, 0.5, 0x20c040});
    OpenedApp second = run.open({"Second", 600, 40, 0.5, 0xc04020});
    StreamWindow* firstWindow = run.hostWindow(first.windowID);
    StreamWindow* secondWindow = run.hostWindow(second.windowID);

    // Each launch brings its app forward on the guest once its window shows, which may come after the host window
    // did; the app launched last ends in front, and after that only the host moves the guest's focus.
    bool launchesSettled()
    {
        return spinUntil([&] { return focusedWindow(guest.display) == second.windowID; });
    }

    // The user clicks into a host window; returns once it is the application's key window and the click has
    // reached its app. The window manager may hand a click-to-focus click on only after the focus, and until Qt
    // has it, Qt's idea of the user's last action is older than the window manager's, which then refuses the
    // next activation as stealing focus.
    bool clickInto(StreamWindow* window)
    {
        click(host.display, window->winId(), {100, 60});
        const OpenedApp& app = window == firstWindow ? first : second;
        return spinUntil([&] { return QApplication::activeWindow() == window; }) &&
               receives(app, "button 1 up 100 60");
    }
};

// In Simulation the guest apps' windows are this machine's own: the host never moves or focuses them. Clicking a
// stream window makes it the key window, the menu bar follows its app, and a move of the host window stays on
// the host.
TEST(HostFocusAndMove, InSimulationKeyChangesAndMovesStayOnTheHost)
{
    TwoApps apps(true);
    ASSERT_TRUE(apps.firstWindow && apps.secondWindow);
    MenuMirror mirror(MenuGuest::of(apps.run.session), std::make_shared<QtHostMenuBar>(), apps.run.desktop);
    QObject follower; // goes before the mirror
    QObject::connect(qApp, &QApplication::focusChanged, &follower, [&] { mirror.keyWindowChanged(); });
    ASSERT_TRUE(apps.launchesSettled());
    const unsigned long guestFocus = focusedWindow(apps.guest.display);
    const QPoint guestPlace = screenPosition(apps.guest.display, apps.first.windowID);

    ASSERT_TRUE(apps.clickInto(apps.firstWindow));
    EXPECT_TRUE(apps.run.windows().streamWindowIsKey());
    ASSERT_NE(apps.run.desktop->keyWindow(), nullptr);
    EXPECT_EQ(apps.run.desktop->keyWindow()->guestWindowID(), apps.first.windowID);
    EXPECT_TRUE(spinUntil([&] { return mirror.currentPID() == apps.first.pid; }));
    ASSERT_TRUE(apps.clickInto(apps.secondWindow));
    EXPECT_TRUE(spinUntil([&] { return mirror.currentPID() == apps.second.pid; }));

    const QPoint target = apps.firstWindow->pos() + QPoint(150, 90);
    apps.firstWindow->move(target);
    ASSERT_TRUE(spinUntil([&] { return apps.firstWindow->pos() == target; }));

    apps.run.roundTrip();
    EXPECT_EQ(screenPosition(apps.guest.display, apps.first.windowID), guestPlace);
    EXPECT_EQ(focusedWindow(apps.guest.display), guestFocus);
    EXPECT_EQ(apps.firstWindow->pos(), target);
}

// A launcher activated for an app that is open already brings its window forward as the key window, without a
// second launch.
TEST(HostFocusAndMove, ActivatingAnOpenAppMakesItsWindowKey)
{
    TwoApps apps(true);
    ASSERT_TRUE(apps.firstWindow && apps.secondWindow);
    ASSERT_TRUE(apps.clickInto(apps.secondWindow));

    await(apps.run.session->launch({true, apps.first.bundleID, {}}, {apps.first.bundleID, apps.second.bundleID},
                                   nullptr, std::nullopt, false));
    EXPECT_TRUE(spinUntil([&] { return QApplication::activeWindow() == apps.firstWindow; }));
    EXPECT_EQ(apps.run.windows().windowCount(), 2u);
    EXPECT_EQ(apps.run.session->runningBundleIDs(),
              (std::set<std::string> {apps.first.bundleID, apps.second.bundleID}));
}

// The guest hides an app's window (as a minimize does): its host window hides and stays. Activating the app's
// launcher then asks the guest to restore it, and the restored window comes back as the key window.
TEST(HostFocusAndMove, AHiddenWindowComesBackKeyWhenItsAppIsActivated)
{
    TwoApps apps(true);
    ASSERT_TRUE(apps.firstWindow && apps.secondWindow);
    ASSERT_TRUE(apps.clickInto(apps.secondWindow));

    XUnmapWindow(apps.guest.display, apps.first.windowID);
    XSync(apps.guest.display, False);
    EXPECT_TRUE(spinUntil([&] { return !apps.firstWindow->isVisible(); }));
    EXPECT_TRUE(apps.run.windows().hasWindow(apps.first.windowID));

    await(apps.run.session->launch({true, apps.first.bundleID, {}}, {apps.first.bundleID, apps.second.bundleID},
                                   nullptr, std::nullopt, false));
    EXPECT_TRUE(spinUntil([&] { return apps.firstWindow->isVisible(); }));
    EXPECT_TRUE(spinUntil([&] { return QApplication::activeWindow() == apps.firstWindow; }));
}

// A pop-up menu the app opens hangs off its window as a popup stream window that never takes the keyboard: a
// click on it reaches the menu, keys still go to the window, and closing the menu takes the popup away.
TEST(HostFocusAndMove, AGuestMenuHangsOffItsWindowAndNeverTakesTheKeyboard)
{
    MirroredSession run;
    XConnection host {mirrorDisplays().host};
    PatternApp withMenu {"Menu", 300, 200, 1, 0x4060ff};
    withMenu.menu = true;
    const OpenedApp app = run.open(withMenu);
    StreamWindow* window = run.hostWindow(app.windowID);
    ASSERT_NE(window, nullptr);
    click(host.display, window->winId(), {200, 150});
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == window; }));
    // The window manager may hand the click on after the focus, and a key typed meanwhile overtakes it; the
    // late click would then raise the window over the menu that the key opened.
    ASSERT_TRUE(receives(app, "button 1 up 200 150"));

    typeKey(host.display, XK_F2);
    std::uint32_t menuID = 0;
    StreamWindow* menu = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (const auto id : run.windows().windowIDs())
            if (id != app.windowID && (menu = run.hostWindow(id)))
                menuID = id;
        return menu && run.windows().window(menuID)->framesShown() > 0;
    }));
    EXPECT_TRUE(menu->isPopup());
    ASSERT_TRUE(menu->windowHandle() && window->windowHandle());
    EXPECT_EQ(menu->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_EQ(menu->geometry(), QRect(300 + 40 + 60, 200 + 60 + 60, 120, 80));
    EXPECT_TRUE(spinUntil([&] {
        const auto pixels = WindowPixels::read(host.display, menu->winId());
        return pixels && pixels->shows(QRect(10, 20, 60, 40), 0xe0e0e0, 24);
    }));

    click(host.display, menu->winId(), {30, 50});
    EXPECT_TRUE(receives(app, "menu button 1 down 30 50"));
    // Keys typed after the click still reach the window: the menu did not take the keyboard.
    typeKey(host.display, XK_a);
    EXPECT_TRUE(receives(app, "key 61 down"));
    EXPECT_EQ(QApplication::activeWindow(), window);
    EXPECT_TRUE(run.windows().streamWindowIsKey());

    // The menu closed is hidden on the guest (unmapped, not destroyed): its popup hides, and shows again with it.
    typeKey(host.display, XK_F2);
    EXPECT_TRUE(spinUntil([&] { return !menu->isVisible(); }));
    EXPECT_NE(run.hostWindow(app.windowID), nullptr);
    typeKey(host.display, XK_F2);
    EXPECT_TRUE(spinUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(menu->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_EQ(QApplication::activeWindow(), window);
}

// With a virtual Mac the guest follows the host: the window clicked on the host becomes the guest's focused
// window, and a host move moves the guest window to the same place (no offset), whose echo leaves the host
// window where the user put it.
TEST(HostFocusAndMove, WithAVirtualMacFocusAndMovesReachTheGuest)
{
    TwoApps apps(false);
    ASSERT_TRUE(apps.firstWindow && apps.secondWindow);
    EXPECT_EQ(apps.firstWindow->pos(), QPoint(40, 40));
    EXPECT_EQ(apps.secondWindow->pos(), QPoint(600, 40));
    ASSERT_TRUE(apps.launchesSettled());

    // Only a change of the key window is sent: the host may have kept the first window key since its launch.
    ASSERT_TRUE(apps.clickInto(apps.secondWindow));
    ASSERT_TRUE(apps.clickInto(apps.firstWindow));
    EXPECT_TRUE(spinUntil([&] { return focusedWindow(apps.guest.display) == apps.first.windowID; }));
    ASSERT_TRUE(apps.clickInto(apps.secondWindow));
    EXPECT_TRUE(spinUntil([&] { return focusedWindow(apps.guest.display) == apps.second.windowID; }));

    apps.firstWindow->move(190, 130);
    EXPECT_TRUE(spinUntil(
        [&] { return screenPosition(apps.guest.display, apps.first.windowID) == QPoint(190, 130); }));
    apps.run.roundTrip();
    EXPECT_EQ(apps.firstWindow->pos(), QPoint(190, 130));
}

} // namespace
} // namespace amb::test
