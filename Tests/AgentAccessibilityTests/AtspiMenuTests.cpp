#include "Support/AccessibilitySession.h"
#include "Support/TempFolder.h"

#include "AmbAgent/DialogTextLog.h"
#include "AmbAgent/TreeMenuReader.h"
#include "AmbCore/Support/ChildProcess.h"
#include "Platform/Atspi/AtspiTree.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace amb::test {
namespace {

using namespace std::chrono_literals;

std::string contents(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const MenuNode* find(const std::vector<MenuNode>& nodes, const std::string& title)
{
    for (const auto& node : nodes)
        if (node.title == title)
            return &node;
    return nullptr;
}

// One fixture app on the test display, on a D-Bus session of this test program's own.
class AtspiAppTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        session = AccessibilitySession::shared();
        if (!session)
            return;
        report = session->folder() / "report.txt";
        tree = std::make_shared<AtspiTree>();
        app = startShown(SpawnOptions(AMB_MENU_DIALOG_APP, {report.string(), "--dialog"}), [](pid_t pid) {
            return tree->menuBar(pid) && tree->windows(pid).size() >= 2;
        });
        ready = app != nullptr;
    }

    static void TearDownTestSuite()
    {
        if (app) {
            app->signal(SIGCONT);
            app->stop(std::chrono::seconds(5));
        }
        app.reset();
        tree.reset();
    }

    void SetUp() override
    {
        if (!session)
            GTEST_SKIP() << "no test display";
        ASSERT_TRUE(ready) << "the fixture app never showed its menus and dialog";
    }

    static std::int32_t pid() { return app->pid(); }

    static inline AccessibilitySession* session = nullptr;
    static inline std::unique_ptr<ChildProcess> app;
    static inline std::shared_ptr<AtspiTree> tree;
    static inline std::filesystem::path report;
    static inline bool ready = false;
};

TEST_F(AtspiAppTest, MenusReadWithTitlesStatesAndShortcuts)
{
    TreeMenuReader reader(tree);
    const auto menus = reader.menuBar(pid(), false);
    ASSERT_EQ(menus.size(), 2u);
    const MenuNode& file = menus[0];
    EXPECT_EQ(file.title, "File");
    ASSERT_EQ(file.children.size(), 5u);
    EXPECT_EQ(file.children[0].title, "Save");
    EXPECT_EQ(file.children[0].shortcut, "\u2303S");
    EXPECT_EQ(file.children[1].shortcut, "\u2303\u21E7S");
    EXPECT_EQ(file.children[2].title, ""); // the separator
    EXPECT_EQ(file.children[3].title, "Word Wrap");
    EXPECT_TRUE(file.children[3].checked);
    EXPECT_EQ(file.children[3].shortcut, std::nullopt); // only a mnemonic
    EXPECT_FALSE(file.children[4].enabled);
    EXPECT_FALSE(file.children[0].checked);

    const MenuNode& edit = menus[1];
    const auto* redo = find(edit.children, "Redo");
    ASSERT_TRUE(redo);
    EXPECT_EQ(redo->shortcut, "\u2303\u21E7Z");
    EXPECT_EQ(redo->path, (std::vector<std::int64_t> {1, 1}));
    EXPECT_EQ(find(edit.children, "Zoom In")->shortcut, "\u2303+");
    EXPECT_TRUE(reader.menuBar(pid(), true)[0].children[4].enabled);
}

TEST_F(AtspiAppTest, APressReachesTheItemThePathNames)
{
    TreeMenuReader reader(tree);
    EXPECT_TRUE(QCoro::waitFor(reader.pressWhenEnabled(pid(), {1, 1}, 600ms)));
    ASSERT_TRUE(waitFor([] { return contents(report).find("triggered Redo\n") != std::string::npos; }));

    // A disabled item's menu is opened for the app to bring it up to date and closed again; the item, still
    // disabled when its wait is over, is not pressed: the next press is reported without it before.
    EXPECT_FALSE(QCoro::waitFor(reader.pressWhenEnabled(pid(), {0, 4}, 100ms)));
    ASSERT_TRUE(waitFor([] { return contents(report).find("shown File\nhidden File\n") != std::string::npos; }));
    EXPECT_TRUE(QCoro::waitFor(reader.pressWhenEnabled(pid(), {1, 0}, 600ms)));
    ASSERT_TRUE(waitFor([] { return contents(report).find("triggered Undo\n") != std::string::npos; }));
    EXPECT_EQ(contents(report).find("Disabled"), std::string::npos);
    EXPECT_FALSE(QCoro::waitFor(reader.pressWhenEnabled(pid(), {1, 9}, 0ms)));
}

TEST_F(AtspiAppTest, TheDialogLogHasTheDialogsTextsAndButtonsButNeverThePassword)
{
    DialogTextLog::Options options;
    options.logFile = session->folder() / "dialogs.log";
    auto log = std::make_shared<DialogTextLog>(tree, options);
    GuestWindow window;
    window.pid = pid();
    window.bundleID = "com.example.fixture";
    window.layer = 3;
    window.title = "Unsaved";
    log->logWindow(window);
    const std::string line = contents(options.logFile);
    EXPECT_NE(line.find("Save changes? | [Cancel] | [Save]"), std::string::npos) << line;
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_F(AtspiAppTest, AStoppedAppGivesNothingInsteadOfHanging)
{
    ASSERT_EQ(::kill(pid(), SIGSTOP), 0);
    TreeMenuReader reader(tree);
    // Each request ends when one round trip has waited out its bound, long before the request's own budget.
    const auto start = std::chrono::steady_clock::now();
    const auto menus = reader.menuBar(pid(), false);
    const auto read = std::chrono::steady_clock::now();
    const auto windows = tree->windows(pid());
    const auto end = std::chrono::steady_clock::now();
    ::kill(pid(), SIGCONT);
    EXPECT_LT(read - start, AtspiTree::requestBudget);
    EXPECT_LT(end - read, AtspiTree::requestBudget);
    // Whatever was read in time is partial at best; the point is that the calls came back.
    EXPECT_LE(menus.size(), 2u);
    EXPECT_LE(windows.size(), 2u);
    EXPECT_TRUE(waitFor([] { return TreeMenuReader(tree).menuBar(pid(), false).size() == 2; }));
}

// A menu of hundreds of items, read with everything the host shows of each item, and pressed by the path the
// read gave.
TEST(AtspiWideMenuTest, EveryItemOfAWideMenuIsReadAndThePathOfTheLastPressesIt)
{
    AccessibilitySession* session = AccessibilitySession::shared();
    if (!session)
        GTEST_SKIP() << "no test display";
    constexpr int items = 300;
    const auto report = session->folder() / "wide-report.txt";
    ChildProcess app(SpawnOptions(AMB_MENU_DIALOG_APP, {report.string(), "--wide", std::to_string(items)}));
    TreeMenuReader reader(std::make_shared<AtspiTree>());
    std::vector<MenuNode> menus;
    ASSERT_TRUE(waitFor([&] {
        menus = reader.menuBar(app.pid(), false);
        return menus.size() == 3;
    }));
    const MenuNode& wide = menus[2];
    EXPECT_EQ(wide.title, "Wide");
    ASSERT_EQ(wide.children.size(), static_cast<size_t>(items));
    for (int k = 0; k < items; ++k) {
        const MenuNode& item = wide.children[static_cast<size_t>(k)];
        EXPECT_EQ(item.title, "Item " + std::to_string(k));
        EXPECT_EQ(item.path, (std::vector<std::int64_t> {2, k}));
        EXPECT_EQ(item.checked, k % 3 == 0) << k;
        EXPECT_EQ(item.enabled, k % 5 != 0) << k;
    }
    EXPECT_EQ(menus[0].children.size(), 5u);

    EXPECT_TRUE(QCoro::waitFor(reader.pressWhenEnabled(app.pid(), {2, items - 1}, 600ms)));
    EXPECT_TRUE(waitFor([&] { return contents(report).find("triggered Item 299\n") != std::string::npos; }));
    app.stop(std::chrono::seconds(5));
}

// Without an accessibility bus the tree finds nothing, and the process goes on.
TEST(AtspiTreeDeathTest, WithoutAnAccessibilityBusRequestsFindNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TempFolder empty;
    EXPECT_EXIT(
        {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            ::unsetenv("AT_SPI_BUS_ADDRESS");
            ::unsetenv("DISPLAY");
            ::setenv("XDG_RUNTIME_DIR", empty.path().c_str(), 1);
            AtspiTree tree;
            const bool nothing = !tree.menuBar(1) && tree.windows(1).empty();
            // Leaves without running exit handlers, which the test program's application object does not survive.
            std::_Exit(nothing ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace amb::test
