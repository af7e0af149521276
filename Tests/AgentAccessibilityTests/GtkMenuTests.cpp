/*
 * Starts the GTK fixture app once for the whole suite and checks what TreeMenuReader reads of its
 * menu bar and what its presses do. SetUpTestSuite waits until two top menus can be read. Each
 * test is skipped without a display and fails when app is empty. The effects of presses are
 * checked through the report file the app appends to, which reported polls, so a sequence of
 * report lines checks the order of events.
 */
#include "Support/AccessibilitySession.h"

#include "AmbAgent/TreeMenuReader.h"
#include "Platform/Atspi/AtspiTree.h"
#include "Support/AppFixtures.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace amb::test {
namespace {

using namespace std::chrono_literals;
using Path = std::vector<std::int64_t>;

// The GTK fixture app on the test display, its menu bar two boxes down in its window.
class GtkMenuTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        session = AccessibilitySession::shared();
        if (!session)
            return;
        report = session->folder() / "gtk-report.txt";
        tree = std::make_shared<AtspiTree>();
        // The app counts as shown only once a full read of its menu bar gives both top menus.
        app = startShown(SpawnOptions(AMB_GTK_MENU_APP, {report.string()}),
                         [](pid_t pid) { return TreeMenuReader(tree).menuBar(pid, false).size() == 2; });
    }

    static void TearDownTestSuite()
    {
        if (app)
            app->stop(std::chrono::seconds(5));
        app.reset();
        // The tree is released after the app has been stopped.
        tree.reset();
    }

    void SetUp() override
    {
        if (!session)
            GTEST_SKIP() << "no test display";
        ASSERT_TRUE(app) << "the GTK fixture app never showed its menus";
    }

    // True once the report file contains text, polling through waitFor; because the text may span
    // several lines, it can also check that events came one right after another.
    static bool reported(const std::string& text)
    {
        return waitFor([&] { return readFile(report).find(text) != std::string::npos; });
    }

    static inline AccessibilitySession* session = nullptr;
    static inline std::unique_ptr<ChildProcess> app;
    static inline std::shared_ptr<AtspiTree> tree;
    static inline std::filesystem::path report;
};

TEST_F(GtkMenuTest, MenusReadWithStatesSubmenusAndShortcutsOnNamedKeys)
{
    const auto menus = TreeMenuReader(tree).menuBar(app->pid(), false);
    ASSERT_EQ(menus.size(), 2u);
    const MenuNode& file = menus[0];
    EXPECT_EQ(file.title, "File");
    ASSERT_EQ(file.children.size(), 5u);
    EXPECT_EQ(file.children[0].title, "New");
    EXPECT_EQ(file.children[0].shortcut, "\u2303N");
    EXPECT_EQ(file.children[2].title, ""); // the separator
    EXPECT_EQ(file.children[3].title, "Word Wrap");
    EXPECT_TRUE(file.children[3].checked);
    EXPECT_EQ(file.children[3].shortcut, std::nullopt); // only a mnemonic
    EXPECT_FALSE(file.children[0].checked);
    EXPECT_EQ(file.children[4].title, "Disabled");
    EXPECT_FALSE(file.children[4].enabled);
    EXPECT_TRUE(file.children[0].enabled);

    const MenuNode& edit = menus[1];
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
    for (const MenuNode& item : edit.children)
        items.emplace_back(item.title, item.shortcut);
    // Shortcuts are read as ⌃ for Control and ⇧ for Shift, keys without a glyph by name such as
    // Space, PgDown and Del, and Transform, a submenu, has none.
    EXPECT_EQ(items, (std::vector<std::pair<std::string, std::optional<std::string>>> {
                         {"Undo", "\u2303Z"},
                         {"Redo", "\u2303\u21E7Z"},
                         {"Transform", std::nullopt},
                         {"Umlaut", "\u2303Ü"},
                         {"Complete", "\u2303Space"},
                         {"Next Page", "\u2303PgDown"},
                         {"Remove", "Del"},
                     }));
    ASSERT_EQ(edit.children.at(2).children.size(), 2u);
    EXPECT_EQ(edit.children[2].children[0].title, "Upper Case");
    EXPECT_EQ(edit.children[2].children[0].shortcut, "\u2303U");
    // A path holds one index per level: Edit is 1, Transform 2 in it, and Upper Case 0 in that.
    EXPECT_EQ(edit.children[2].children[0].path, (Path {1, 2, 0}));
}

TEST_F(GtkMenuTest, PressesReachTheirItemsAndADisabledItemIsRefusedWithItsMenuClosed)
{
    TreeMenuReader reader(tree);
    // The item is enabled, so the 600 ms wait allowed for enablement is not needed and the press
    // succeeds.
    EXPECT_TRUE(QCoro::waitFor(reader.pressWhenEnabled(app->pid(), {1, 1}, 600ms)));
    EXPECT_TRUE(reported("triggered Redo\n"));
    EXPECT_TRUE(QCoro::waitFor(reader.pressWhenEnabled(app->pid(), {1, 2, 0}, 600ms)));
    EXPECT_TRUE(reported("triggered Upper Case\n"));

    // The disabled item's menu opens for the app to bring it up to date and closes again; the item is refused.
    EXPECT_FALSE(QCoro::waitFor(reader.pressWhenEnabled(app->pid(), {0, 4}, 100ms)));
    // On failure the whole report is printed to show what the app did log.
    EXPECT_TRUE(reported("shown File\nhidden File\n")) << readFile(report);
    // No menu is left open: the next press goes through, with nothing of the disabled item before it.
    EXPECT_TRUE(QCoro::waitFor(reader.pressWhenEnabled(app->pid(), {1, 0}, 600ms)));
    // "hidden File" directly before "triggered Undo" shows that the disabled item's menu was
    // closed and nothing of that item came between.
    EXPECT_TRUE(reported("hidden File\ntriggered Undo\n"));
    EXPECT_EQ(readFile(report).find("Disabled"), std::string::npos);
}

} // namespace
} // namespace amb::test
