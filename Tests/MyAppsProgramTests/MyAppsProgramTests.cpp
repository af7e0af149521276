#include "FakeWatcher.h"
#include "ProgramRun.h"

#include "AmbCore/Support/ProcessRunner.h"
#include "Support/AccessibilitySession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>

#include <cstdlib>
#include <regex>
#include <thread>

namespace amb::test {
namespace {

// The test program's own event loop serves the watcher while it waits.
bool serveUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

std::string tool(const std::string& display, const std::string& program, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"-display", display});
    SpawnOptions options(program, arguments);
    options.inheritInput = false;
    return ProcessRunner::run(options, std::chrono::seconds(20)).output;
}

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
    ASSERT_TRUE(serveUntil([&] { return !watcher.items().isEmpty(); })) << "the item never registered";
    const QString service = watcher.items().first();

    QDBusInterface item(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", QDBusConnection::sessionBus());
    EXPECT_FALSE(popoverShown(tray.display));
    item.call("Activate", 0, 0);
    EXPECT_TRUE(serveUntil([&] { return popoverShown(tray.display); })) << "Activate shows the popover";
    item.call("Activate", 0, 0);
    EXPECT_TRUE(serveUntil([&] { return !popoverShown(tray.display); })) << "Activate again closes it";

    const auto quit = menuItem(service, "Quit Ambrel");
    ASSERT_TRUE(quit);
    QDBusInterface menu(service, "/MenuBar", "com.canonical.dbusmenu", QDBusConnection::sessionBus());
    menu.call("Event", *quit, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u);
    const auto ended = tray.ambrel->waitFor(std::chrono::seconds(60));
    ASSERT_TRUE(ended) << "Quit Ambrel did not end the program";
    EXPECT_EQ(ended->exitCode(), 0);
}

TEST_F(MyAppsProgramTest, WithoutAWatcherOrATrayThereIsNoItemAndNoComplaint)
{
    tray.start();
    // The program is up once its window shows; it runs on without a tray.
    ASSERT_TRUE(serveUntil([&] {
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
    ASSERT_TRUE(serveUntil([&] { return !watcher.items().isEmpty(); }));
    EXPECT_TRUE(serveUntil([&] { return popoverShown(tray.display); }));
    tray.ambrel->stop(std::chrono::seconds(20));
    EXPECT_FALSE(std::filesystem::exists(tray.user.stateFile()));
}

// The review of the favourites offer, with nothing kept, asks about three sample apps and saves nothing.
TEST_F(MyAppsProgramTest, TheFavouritesReviewOpensTheOfferOverMyApps)
{
    tray.start({"--ui-preview", "dockOffer"});
    EXPECT_TRUE(serveUntil([&] { return windowShown(tray.display, "\"Add your kept apps to your favourites\\?\""); }));
    tray.ambrel->stop(std::chrono::seconds(20));
    EXPECT_FALSE(std::filesystem::exists(tray.user.stateFile()));
}

} // namespace
} // namespace amb::test
