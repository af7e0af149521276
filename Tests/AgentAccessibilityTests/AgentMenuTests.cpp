#include "KeptFixtureApp.h"
#include "Support/AccessibilitySession.h"

#include "AmbAgent/TreeMenuReader.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "AmbStream/Transport/ControlError.h"
#include "Platform/Atspi/AtspiSession.h"
#include "Platform/Atspi/AtspiTree.h"
#include "Support/AppFixtures.h"
#include "Support/PrivateFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace amb::test {
namespace {

namespace fs = std::filesystem;
using M = ControlMessage;
using namespace std::chrono_literals;

// Keeps a variable out of this process's environment, and so out of what it starts, for the guard's life.
class WithoutVariable {
public:
    explicit WithoutVariable(std::string name) : name_(std::move(name))
    {
        if (const char* value = std::getenv(name_.c_str()))
            value_ = value;
        ::unsetenv(name_.c_str());
    }
    ~WithoutVariable()
    {
        if (value_)
            ::setenv(name_.c_str(), value_->c_str(), 1);
    }
    WithoutVariable(const WithoutVariable&) = delete;
    WithoutVariable& operator=(const WithoutVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> value_;
};

// Apps started through the real agent join the accessibility bus though nothing in this process asks them to:
// the agent switches the session's accessibility status on and starts its apps with Qt's switch. The menus of a
// Qt app and of a GTK app (its bar two boxes deep) are read and pressed through the agent; a disabled item's
// press is refused and leaves no menu open.
TEST(AgentMenuTest, AppsStartedThroughTheAgentHaveTheirMenusReadAndPressed)
{
    AccessibilitySession* session = AccessibilitySession::shared();
    if (!session)
        GTEST_SKIP() << "no test display";
    const WithoutVariable noQtSwitch("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    PrivateFolder folder;
    SimulatedGuestBackend backend(folder / "guest", fs::read_symlink("/proc/self/exe").parent_path() / "AmbrelAgent");
    const auto link = backend.start(nullptr);
    ASSERT_TRUE(link);
    EXPECT_EQ(AtspiSession::accessibilityEnabled(), true);

    struct App {
        std::string bundleID;
        std::string program;
        fs::path report;
        std::int32_t pid = 0;
    };
    std::vector<App> apps = {
        {"com.example.qtmenus", AMB_MENU_DIALOG_APP, folder / "qt-report"},
        {"com.example.gtkmenus", AMB_GTK_MENU_APP, folder / "gtk-report"},
    };
    for (App& app : apps) {
        const auto pid = keepAndLaunch(*link, backend.sharedFolder(), folder.path(), app.bundleID,
                                       shellQuoted(app.program) + " " + shellQuoted(app.report.string()));
        ASSERT_TRUE(pid) << app.bundleID;
        app.pid = *pid;
    }
    const auto refusal = [&](const ControlMessage& message) {
        try {
            return "answered " + ControlChannel::caseName(link->control()->request(message, 10s));
        } catch (const ControlError& error) {
            return error.description();
        }
    };
    for (const App& app : apps) {
        SCOPED_TRACE(app.bundleID);
        const auto reported = [&](const std::string& text) {
            return waitFor([&] { return readFile(app.report).find(text) != std::string::npos; });
        };
        std::vector<MenuNode> menus;
        ASSERT_TRUE(waitFor([&] {
            const auto reply = link->control()->request(M::getMenu {app.pid}, 10s);
            if (const auto* menu = reply.get<M::menu>())
                menus = menu->items;
            return menus.size() == 2;
        }));
        ASSERT_GE(menus[1].children.size(), 2u);
        EXPECT_EQ(menus[1].children[1].title, "Redo");
        EXPECT_EQ(menus[1].children[1].shortcut, "\u2303\u21E7Z");

        EXPECT_EQ(link->control()->request(M::pressMenu {app.pid, {1, 1}}, 10s), M(M::ok {}));
        EXPECT_TRUE(reported("triggered Redo\n"));
        EXPECT_EQ(refusal(M::pressMenu {app.pid, {0, 4}}), "failed: axFailed: menu item [0, 4] not pressed");
        EXPECT_TRUE(reported("shown File\nhidden File\n"));
        EXPECT_EQ(link->control()->request(M::pressMenu {app.pid, {1, 0}}, 10s), M(M::ok {}));
        EXPECT_TRUE(reported("hidden File\ntriggered Undo\n"));
        EXPECT_EQ(readFile(app.report).find("Disabled"), std::string::npos);
    }

    // A toolkit that asks the session at its start joins too: a Qt app started here, without Qt's switch.
    const auto tree = std::make_shared<AtspiTree>();
    EXPECT_TRUE(startShown(SpawnOptions(AMB_MENU_DIALOG_APP, {(folder / "plain-report").string()}),
                           [&](pid_t pid) { return TreeMenuReader(tree).menuBar(pid, false).size() == 2; }));

    for (const App& app : apps)
        EXPECT_EQ(link->control()->request(M::quitApp {app.pid}, 10s), M(M::ok {}));
    link->close();
    backend.stop();
}

} // namespace
} // namespace amb::test
