#include "ExportedMenu.h"
#include "MenuTestEnvironment.h"
#include "Support/Session/SessionTestSupport.h"
#include "Support/AppFixtures.h"
#include "Support/FakePasteboard.h"
#include "Support/PrivateFolder.h"

#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "Ambrel/Menus/MenuMirror.h"
#include "Ambrel/Menus/QtHostMenuBar.h"
#include "Ambrel/Session/GuestSession.h"
#include "Ambrel/Windows/QtHostDesktop.h"

#include "AmbCore/Support/WatchedProcess.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <csignal>
#include <unistd.h>


namespace amb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string bundleID = "com.example.menus";

// A kept app in the guest's Applications folder whose program is the Qt menu fixture, with accessibility on.
void makeMenuApp(const fs::path& bundle, const fs::path& report)
{
    const std::string script = "#!/bin/sh\nexec env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb '" AMB_MENU_DIALOG_APP
                               "' '" + report.string() + "'\n";
    makeApp(bundle, xmlPlist({{"CFBundleIdentifier", bundleID}, {"CFBundleExecutable", "Menus"}}), "Menus",
            Bytes(script.begin(), script.end()));
    fs::permissions(bundle / "Contents/MacOS/Menus", fs::perms::owner_all);
}

// Ends the guest app at the end of the test, whichever way the test ends; held while it runs, so a later
// process under the same number is never hit.
class AppEnder {
public:
    explicit AppEnder(pid_t pid) : process_(ProcessRunner::watch(pid)) {}
    ~AppEnder()
    {
        if (process_)
            process_->signal(SIGTERM);
    }
    AppEnder(const AppEnder&) = delete;
    AppEnder& operator=(const AppEnder&) = delete;

private:
    std::optional<WatchedProcess> process_;
};

// A menu text as shown: the bar doubles ampersands so that Qt takes none as a mnemonic.
QString shown(const QAction& action)
{
    return action.text().replace("&&", "&");
}

QMenu* menuTitled(const QList<QAction*>& actions, const QString& title)
{
    for (QAction* action : actions)
        if (shown(*action) == title)
            return action->menu();
    return nullptr;
}

QAction* actionTitled(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (shown(*action) == title)
            return action;
    return nullptr;
}

// The Qt fixture app runs as a kept app in the simulated guest; the real agent reads its menus over the
// accessibility bus, the menu mirror fills the real menu bar with them while the app's stream window has the
// keyboard, and a chosen item is pressed in the app, after which the menus are read afresh.
TEST(GuestMenuMirror, TheGuestAppsMenusAreMirroredAndPressedThroughTheRealAgent)
{
    auto* environment = MenuTestEnvironment::ready();
    if (!environment)
        GTEST_SKIP() << "no test display or D-Bus session";
    PrivateFolder folder;
    const fs::path report = folder / "report.txt";
    auto backend = std::make_shared<SimulatedGuestBackend>(
        folder / "guest", fs::read_symlink("/proc/self/exe").parent_path() / "AmbrelAgent");
    makeMenuApp(backend->appsFolder() / "Menus.app", report);
    auto journal = std::make_shared<WindowJournal>();
    GuestSession::Environment sessionEnvironment;
    sessionEnvironment.windowManagers = fakeWindowManagers(journal);
    sessionEnvironment.pasteboard = std::make_shared<FakePasteboard>();
    const auto session = GuestSession::make(
        backend, [] { return AmbrelSettings {}; }, false, sessionEnvironment);
    ASSERT_TRUE(await(session->ensureStarted()));
    await(session->launch({true, bundleID, {}}, {bundleID}, nullptr, std::nullopt, false));
    ASSERT_TRUE(spinUntil([&] { return journal->shown.size() == 1; })) << "the app's window was never shown";
    const auto [guestWindowID, pid] = *journal->shown.begin();
    const AppEnder ender(pid);

    // The host side: the real bar, the Qt windows, and the mirror following the keyboard.
    auto desktop = std::make_shared<QtHostDesktop>();
    auto bar = std::make_shared<QtHostMenuBar>();
    auto mirror = std::make_unique<MenuMirror>(MenuGuest::of(session), bar, desktop, 10s);
    HostMenuItem help;
    help.title = "Ambrel Help";
    help.action = [] {};
    mirror->addHelpMenu({help});
    followKeyWindow(*mirror);
    auto window =
        desktop->makeWindow(HostWindowSetup {guestWindowID, false, nullptr, HostRect {0, 400, 400, 300}, "Menus"});
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(spinUntil([&] { return mirror->currentPID() == pid; })) << "the stream window never became key";

    // The app shows up on the accessibility bus a moment after its window: until then the agent reads no menus.
    const auto hasMenus = [&] { return menuTitled(bar->widget()->actions(), "File") != nullptr; };
    ASSERT_TRUE(spinUntil([&] {
        if (hasMenus())
            return true;
        if (mirror->requestsInFlight() == 0)
            mirror->refresh(pid);
        return false;
    })) << "the guest menus were never mirrored";
    ASSERT_TRUE(spinUntil([&] { return mirror->requestsInFlight() == 0; }));

    QStringList titles;
    for (QAction* top : bar->widget()->actions())
        titles << shown(*top);
    EXPECT_EQ(titles, (QStringList {"File", "Edit", "Ambrel"}));
    QMenu* file = menuTitled(bar->widget()->actions(), "File");
    ASSERT_NE(file, nullptr);
    struct Row {
        QString title;
        bool separator;
        bool checked;
        QString toolTip;
    };
    // In Simulation the agent reads every item as enabled ("Disabled" included), as the dispatcher asks of it.
    const std::vector<Row> fileRows = {
        {"Save", false, false, "\u2303S"},
        {"Save As", false, false, "\u2303\u21E7S"},
        {"", true, false, ""},
        {"Word Wrap", false, true, ""},
        {"Disabled", false, false, ""},
    };
    ASSERT_EQ(file->actions().size(), static_cast<qsizetype>(fileRows.size()));
    for (std::size_t i = 0; i < fileRows.size(); ++i) {
        const QAction& action = *file->actions()[static_cast<qsizetype>(i)];
        const Row& row = fileRows[i];
        SCOPED_TRACE(row.title.toStdString());
        EXPECT_EQ(action.isSeparator(), row.separator);
        if (row.separator)
            continue;
        EXPECT_EQ(shown(action), row.title);
        EXPECT_TRUE(action.isEnabled());
        EXPECT_EQ(action.isChecked(), row.checked);
        // The guest's shortcut is shown, never installed: the keys belong to the guest.
        EXPECT_EQ(action.toolTip(), row.toolTip.isEmpty() ? shown(action) : row.toolTip);
        EXPECT_TRUE(action.shortcut().isEmpty());
    }
    QMenu* edit = menuTitled(bar->widget()->actions(), "Edit");
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(actionTitled(*edit, "Zoom In"), nullptr);
    EXPECT_EQ(actionTitled(*edit, "Zoom In")->toolTip(), "\u2303+");
    QAction* transformItem = actionTitled(*edit, "Transform");
    ASSERT_NE(transformItem, nullptr);
    ASSERT_NE(transformItem->menu(), nullptr) << "the submenu was not mirrored";
    QAction* upper = actionTitled(*transformItem->menu(), "Upper Case");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->toolTip(), "\u2303U");
    QMenu* ambrel = menuTitled(bar->widget()->actions(), "Ambrel");
    ASSERT_NE(ambrel, nullptr);
    EXPECT_NE(actionTitled(*ambrel, "Ambrel Help"), nullptr);

    // The desktop's global menu shows the same menus for the stream window.
    const auto registration =
        environment->registrar().registration(static_cast<std::uint32_t>(static_cast<QtHostWindow&>(*window).widget()->winId()));
    ASSERT_TRUE(registration) << "the bar was not exported for the stream window";
    const auto exported =
        ExportedMenu::read(environment->registrar().connection(), registration->service, registration->path);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->labels(), (QStringList {"File", "Edit", "Ambrel"}));

    // A press reaches the item the path names, in a submenu too; the menus are read again after every press.
    // Each refresh builds new menus: none of the old ones is used after it.
    upper->trigger();
    ASSERT_TRUE(spinUntil([&] { return readFile(report).find("triggered Upper Case\n") != std::string::npos; }));
    ASSERT_TRUE(spinUntil([&] { return mirror->requestsInFlight() == 0; }));
    const auto beforeWrap = bar->mainMenu();
    file = menuTitled(bar->widget()->actions(), "File");
    ASSERT_NE(file, nullptr);
    actionTitled(*file, "Word Wrap")->trigger();
    ASSERT_TRUE(spinUntil([&] { return readFile(report).find("triggered Word &Wrap\n") != std::string::npos; }));
    ASSERT_TRUE(spinUntil([&] { return bar->mainMenu() != beforeWrap && mirror->requestsInFlight() == 0; }))
        << "no new menu after the press";
    file = menuTitled(bar->widget()->actions(), "File");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(actionTitled(*file, "Word Wrap"), nullptr);
    EXPECT_FALSE(actionTitled(*file, "Word Wrap")->isChecked()) << "the refreshed menu still shows the old check mark";
    EXPECT_EQ(readFile(report).find("Lower Case"), std::string::npos);

    mirror.reset();
    window.reset();
    EXPECT_TRUE(await(session->quit(bundleID, 20s)));
    await(session->stop(3s));
}

} // namespace
} // namespace amb::test
