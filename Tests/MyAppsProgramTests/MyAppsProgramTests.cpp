#include "FakeWatcher.h"
#include "ProgramAccessibility.h"
#include "ProgramRun.h"
#include "ShownElements.h"

#include "Support/AccessibilitySession.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

namespace amb::test {
namespace {

// Whether a shown window's line in the display's tree holds `pattern`.
bool windowShown(const std::string& display, const std::string& pattern)
{
    const std::string tree = tool(display, "xwininfo", {"-root", "-tree"});
    const std::regex line("(0x[0-9a-f]+) [^\\n]*" + pattern);
    for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line); it != std::sregex_iterator(); ++it)
        if (tool(display, "xwininfo", {"-id", (*it)[1].str()}).find("IsViewable") != std::string::npos)
            return true;
    return false;
}

// Whether a window 360 pixels wide (the popover) is shown on the display.
bool popoverShown(const std::string& display)
{
    return windowShown(display, "\\)  360x[0-9]+\\+");
}

// The id of the tray menu's item with this label, read through the menu's D-Bus interface.
std::optional<int> menuItem(const QString& service, const QString& label)
{
    QDBusInterface menu(service, "/MenuBar", "com.canonical.dbusmenu", QDBusConnection::sessionBus());
    QList<int> ids;
    for (int id = 1; id < 200; ++id)
        ids.append(id);
    const QDBusMessage reply = menu.call("GetGroupProperties", QVariant::fromValue(ids), QStringList {"label"});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const auto items = reply.arguments().at(0).value<QDBusArgument>();
    items.beginArray();
    while (!items.atEnd()) {
        int id = 0;
        QVariantMap properties;
        items.beginStructure();
        items >> id >> properties;
        items.endStructure();
        if (properties.value("label").toString().remove('&') == label)
            return id;
    }
    items.endArray();
    return std::nullopt;
}

// Chooses the tray menu's item with this label, as a panel does on a click; false when there is none.
bool chooseMenuItem(const QString& service, const QString& label)
{
    const auto id = menuItem(service, label);
    if (!id)
        return false;
    QDBusInterface menu(service, "/MenuBar", "com.canonical.dbusmenu", QDBusConnection::sessionBus());
    menu.call("Event", *id, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u);
    return true;
}

struct Tray {
    AccessibilitySession* session = AccessibilitySession::shared();
    std::string display = std::getenv("AMB_TEST_DISPLAY") ? std::getenv("AMB_TEST_DISPLAY") : "";
    ProgramUser user {display};
    std::optional<ChildProcess> ambrel;

    void start(std::vector<std::string> arguments = {})
    {
        SpawnOptions options(AMB_AMBREL, std::move(arguments));
        auto environment = user.environment(false);
        environment["DBUS_SESSION_BUS_ADDRESS"] = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        options.environment = environment;
        options.inheritInput = false;
        ambrel.emplace(options);
    }
};

// One application for the whole program: the session bus connection lives as long.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "MyAppsProgramTests";
    static char* argv[] = {name, nullptr};
    static const QCoreApplication app(argc, argv);
}

class MyAppsProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tray.session)
            GTEST_SKIP() << "no test display";
        ensureApplication();
    }

    Tray tray;
};

TEST_F(MyAppsProgramTest, TheItemRegistersOpensItsPopoverAndQuitsTheProgram)
{
    FakeWatcher watcher;
    ASSERT_TRUE(watcher.publish());
    tray.start();
    ASSERT_TRUE(until([&] { return !watcher.items().isEmpty(); })) << "the item never registered";
    const QString service = watcher.items().first();

    QDBusInterface item(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", QDBusConnection::sessionBus());
    EXPECT_FALSE(popoverShown(tray.display));
    item.call("Activate", 0, 0);
    EXPECT_TRUE(until([&] { return popoverShown(tray.display); })) << "Activate shows the popover";
    item.call("Activate", 0, 0);
    EXPECT_TRUE(until([&] { return !popoverShown(tray.display); })) << "Activate again closes it";

    ASSERT_TRUE(chooseMenuItem(service, "Quit Ambrel"));
    const auto ended = tray.ambrel->waitFor(std::chrono::seconds(60));
    ASSERT_TRUE(ended) << "Quit Ambrel did not end the program";
    EXPECT_EQ(ended->exitCode(), 0);
}

TEST_F(MyAppsProgramTest, WithoutAWatcherOrATrayThereIsNoItemAndNoComplaint)
{
    tray.start();
    // The program is up once its window shows; it runs on without a tray.
    ASSERT_TRUE(until([&] {
        return tool(tray.display, "xwininfo", {"-root", "-tree"}).find("Ambrel") != std::string::npos;
    }));
    EXPECT_TRUE(tray.ambrel->isRunning());
    tray.ambrel->stop(std::chrono::seconds(20));
}

// The review of the popover opens it a second after the start, where a tray takes the item.
TEST_F(MyAppsProgramTest, TheMenuReviewOpensThePopover)
{
    FakeWatcher watcher;
    ASSERT_TRUE(watcher.publish());
    tray.start({"--ui-preview", "menu"});
    ASSERT_TRUE(until([&] { return !watcher.items().isEmpty(); }));
    EXPECT_TRUE(until([&] { return popoverShown(tray.display); }));
    tray.ambrel->stop(std::chrono::seconds(20));
    EXPECT_FALSE(std::filesystem::exists(tray.user.stateFile()));
}

// The review of the favourites offer, with nothing kept, asks about three sample apps and saves nothing.
TEST_F(MyAppsProgramTest, TheFavouritesReviewOpensTheOfferOverMyApps)
{
    tray.start({"--ui-preview", "dockOffer"});
    EXPECT_TRUE(until([&] { return windowShown(tray.display, "\"Add your kept apps to your favourites\\?\""); }));
    tray.ambrel->stop(std::chrono::seconds(20));
    EXPECT_FALSE(std::filesystem::exists(tray.user.stateFile()));
}

std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The identifiers of the kept apps in the user's state file.
std::vector<std::string> keptIDs(const ProgramUser& user)
{
    std::vector<std::string> ids;
    const auto state = nlohmann::json::parse(readAll(user.stateFile()), nullptr, false);
    if (state.is_object() && state.contains("migrated"))
        for (const auto& app : state["migrated"])
            ids.push_back(app.value("bundleID", ""));
    return ids;
}

// The titles of the windows a process shows.
std::vector<std::string> titlesOf(const std::string& display, pid_t pid)
{
    std::vector<std::string> titles;
    for (const auto& window : shownWindowsOf(display, pid))
        titles.push_back(window.title);
    return titles;
}

bool contains(const std::vector<std::string>& titles, const std::string& title)
{
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

// The main road of a new user, through the window's accessibility tree and the tray item as assistive
// technology reaches them, on a desktop with a window manager: keep an app from Find Apps, answer the
// favourites offer "Not Now", open the app from its card and see its window mirrored, find it in the tray's
// popover, quit it, and remove it from Ambrel: its launcher goes to the Trash and My Apps is empty again; quitting
// from the tray ends the guest the program started.
TEST_F(MyAppsProgramTest, ANewUserKeepsOpensQuitsAndRemovesAnApp)
{
    namespace fs = std::filesystem;
    Desktop desktop;
    const std::string display = desktop.server.name();
    ProgramUser user(display);
    const fs::path home = user.folder / "home";
    makeMenuApp(home / "Applications/Menus.app", "com.example.menus");
    FakeWatcher watcher;
    ASSERT_TRUE(watcher.publish());
    ShownElements shown;
    ASSERT_TRUE(shown.listening());
    AtspiTree tree;
    RunningAmbrel ambrel(user, {}, accessibilityVariables());
    const pid_t pid = ambrel.process.pid();
    const auto press = [&](const std::function<bool(AXElement&)>& wanted) {
        return pressWhenReady(tree, pid, wanted);
    };
    const auto present = [&](const std::function<bool(AXElement&)>& wanted) {
        return findElement(tree, pid, wanted) != nullptr;
    };

    // Find Apps after the terms; the app's program is no Mac program, so it is listed among all apps.
    ASSERT_TRUE(press(titleStarts("I’ll use Ambrel for personal, non-commercial use only")));
    ASSERT_TRUE(press(titled("Just scan my apps")));
    ASSERT_TRUE(press(titleStarts("All apps · ")));
    ASSERT_TRUE(press(titleStarts("Menus, ")));
    ASSERT_TRUE(press(titled("Keep 1 app")));

    // The favourites offer comes up after the keep; "Not Now" answers it for good.
    ASSERT_TRUE(until([&] { return present(titled("Add your kept apps to your favourites?")); },
                           std::chrono::seconds(120)))
        << "no favourites offer";
    ASSERT_TRUE(press(buttonTitled("Not Now")));
    EXPECT_TRUE(until([&] { return readAll(user.stateFile()).find("\"addToDock\" : false") != std::string::npos; }))
        << readAll(user.stateFile());
    const fs::path launcher = home / "Applications/Ambrel/Menus.app";
    EXPECT_TRUE(fs::exists(launcher));

    // My Apps shows the card; "Open" starts the guest and the app, whose window shows on this desktop.
    ASSERT_TRUE(press(buttonTitled("My Apps")));
    ASSERT_TRUE(until([&] { return present(titled("Menus")); })) << "no card";
    ASSERT_TRUE(press(buttonTitled("Open Menus")));
    std::optional<pid_t> agent;
    ASSERT_TRUE(until([&] { return (agent = childRunning(pid, "AmbrelAgent")).has_value(); }));
    std::optional<pid_t> app;
    std::vector<ShownWindow> appWindows;
    ASSERT_TRUE(until([&] {
        app = childRunning(*agent, "MenuDialogApp");
        return app && !(appWindows = shownWindowsOf(display, *app)).empty();
    })) << "the app never showed a window";
    EXPECT_TRUE(until([&] { return contains(titlesOf(display, pid), appWindows.front().title); }))
        << "no mirrored window for " << appWindows.front().title;

    // The card reads "Running" and offers "Show".
    ASSERT_TRUE(until([&] {
        const auto card = findElement(tree, pid, titled("Menus"));
        return card && findBelow(*card, titled("Running")) && findBelow(*card, buttonTitled("Show Menus"));
    })) << "the card does not read running";

    // The tray's popover lists the open app.
    ASSERT_TRUE(until([&] { return !watcher.items().isEmpty(); })) << "the item never registered";
    QDBusInterface item(watcher.items().first(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                        QDBusConnection::sessionBus());
    shown.forget();
    item.call("Activate", 0, 0);
    EXPECT_TRUE(until([&] {
        return shown.find(tree, [](AXElement& popover) {
            return popover.title() == "Ambrel" && popover.role() != AXRole::staticText &&
                   findBelow(popover, buttonTitled("Show Menus"));
        }) != nullptr;
    })) << "the popover does not list the open app";
    item.call("Activate", 0, 0);
    EXPECT_TRUE(until([&] { return !popoverShown(display); }));

    // The app quits through its window's close button; the card is no longer running.
    closeWindow(display, appWindows.front().id);
    EXPECT_TRUE(until([&] { return !processExists(*app); })) << "the app did not quit";
    ASSERT_TRUE(until([&] { return present(buttonTitled("Open Menus")) && !present(buttonTitled("Show Menus")); }))
        << "the card still reads running";
    EXPECT_TRUE(until([&] { return !contains(titlesOf(display, pid), appWindows.front().title); }));

    // "Remove from Ambrel…" in the card's menu, confirmed: the launcher is in the Trash, the record gone.
    shown.forget();
    ASSERT_TRUE(press(buttonTitled("More for Menus")));
    std::shared_ptr<AXElement> remove;
    ASSERT_TRUE(until([&] {
        const auto menu = shown.find(tree, [](AXElement& element) { return element.role() == AXRole::menu; });
        remove = menu ? findBelow(*menu, titled("Remove from Ambrel…")) : nullptr;
        return remove && remove->enabled().value_or(false);
    })) << "no enabled remove item";
    shown.forget();
    ASSERT_TRUE(remove->press());
    std::shared_ptr<AXElement> question;
    ASSERT_TRUE(until([&] {
        for (const auto& window : tree.windows(pid))
            if (window->title() == "Remove Menus from Ambrel?")
                question = window;
        return question != nullptr;
    })) << "no confirmation";
    const auto confirm = findBelow(*question, buttonTitled("Remove"));
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(confirm->press());
    EXPECT_TRUE(until([&] { return fs::exists(home / ".local/share/Trash/files/Menus.app"); }))
        << "the launcher is not in the Trash";
    EXPECT_FALSE(fs::exists(launcher));
    EXPECT_TRUE(until([&] { return shown.find(tree, titled("No kept apps yet")) != nullptr; }))
        << "no empty state";
    EXPECT_TRUE(until([&] { return keptIDs(user).empty(); })) << readAll(user.stateFile());

    // "Quit Ambrel" in the tray's menu ends the program and the guest it started.
    ASSERT_TRUE(chooseMenuItem(watcher.items().first(), "Quit Ambrel"));
    const auto ended = ambrel.process.waitFor(std::chrono::seconds(60));
    ASSERT_TRUE(ended) << "Quit Ambrel did not end the program";
    EXPECT_EQ(ended->exitCode(), 0);
    EXPECT_FALSE(processExists(*agent)) << "the guest's agent outlived the program";
}

} // namespace
} // namespace amb::test
