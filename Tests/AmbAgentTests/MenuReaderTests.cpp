/*
 * Tests for menu reading: MenuShortcut::parse and MenuShortcut::text turn a Qt or GTK binding
 * string into one glyph string, and TreeMenuReader walks a FakeAXTree menu bar into MenuNode
 * trees. Each MenuNode carries a path of child indices. TreeMenuReader::item follows a path back
 * to the element it was read from, and pressWhenEnabled follows the same path to press it. The
 * fixture shares one fake tree with the reader, so each test sets `tree->bars[pid]` before it
 * reads.
 */
#include "FakeAXTree.h"

#include "AmbAgent/MenuShortcut.h"
#include "AmbAgent/TreeMenuReader.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <functional>

namespace amb::test {
namespace {

using namespace std::chrono_literals;
using Path = std::vector<std::int64_t>;

// The cases show the parsing rules. Only the first chord of "Ctrl+K, Ctrl+C" is kept. A GTK
// binding is read from its last ';' field, and an empty last field or a modifier with no key gives
// nothing. Alt plus a letter found in the title ("Alt+W" on "Window") is taken as a mnemonic and
// dropped, while "Alt+X" on "Close" stays a shortcut.
TEST(MenuShortcut, ToolkitBindingsReadKeyForKey)
{
    struct Case {
        std::string binding;
        std::string title;
        // std::nullopt means parse must return no shortcut at all, not an empty one.
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"Ctrl+S", "Save", "\u2303S"},
        {"Ctrl+Shift+Z", "Redo", "\u2303\u21E7Z"},
        {"Meta+F12", "Debug", "\u2318F12"},
        {"Ctrl++", "Zoom In", "\u2303+"},
        {"Ctrl+;", "Comment", "\u2303;"},
        {"Shift+Alt+Ctrl+Meta+K", "Kill", "\u2303\u2325\u21E7\u2318K"},
        {"Ctrl+K, Ctrl+C", "Comment", "\u2303K"},
        {"Del", "Delete", "Del"},
        {"Alt+F4", "Quit", "\u2325F4"},
        // Qt's mnemonic in place of a missing shortcut.
        {"Alt+W", "Window", std::nullopt},
        {"Alt+X", "Close", "\u2325X"},
        {"", "Empty", std::nullopt},
        {"b;<Alt>p:b;<Primary><Shift>b", "Bold", "\u2303\u21E7B"},
        {"q;;<Control>q", "Quit", "\u2303Q"},
        {";;<Super>plus", "Zoom", "\u2318+"},
        {";;<Alt>F4", "Close", "\u2325F4"},
        {"s;<Alt>f:s;", "Save", std::nullopt},
        {";;<Primary>", "Broken", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.binding);
        const auto shortcut = MenuShortcut::parse(c.binding, c.title);
        // ASSERT rather than EXPECT, so that `*c.text` below is only read when both sides agree
        // that a shortcut exists.
        ASSERT_EQ(shortcut.has_value(), c.text.has_value());
        if (shortcut)
            EXPECT_EQ(MenuShortcut::text(shortcut->key, shortcut->modifiers), *c.text);
    }
}

TEST(MenuShortcut, TextPutsTheGlyphsInTheirFixedOrder)
{
    // From the expected strings, bit 1 adds the shift glyph, bit 2 the option glyph and bit 4 the
    // control glyph. Bit 8 drops the command glyph that mask 0 otherwise shows. The glyphs always
    // come out in the order control, option, shift, command, and a lower-case key stays lower
    // case.
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"S", 0, "\u2318S"},           {"S", 1, "\u21E7\u2318S"}, {"Q", 5, "\u2303\u21E7\u2318Q"},
        {"F", 8, "F"},                 {"A", 12, "\u2303A"},      {"x", 8, "x"},
        {"Z", 15, "\u2303\u2325\u21E7Z"},
    };
    for (const auto& [key, mask, text] : cases)
        EXPECT_EQ(MenuShortcut::text(key, mask), text) << key << " " << mask;
}

// Qt writes a key as the character it types or by a name of its own; GTK names every key by its key symbol. The
// same key reads the same through either toolkit.
TEST(MenuShortcut, BothToolkitsSpellingsOfAKeyReadTheSame)
{
    struct Case {
        std::string qt;
        std::string gtk;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"Ctrl+Ü", ";;<Primary>udiaeresis", "\u2303Ü"},
        {"Ctrl+É", "e;<Alt>e:e;<Control>eacute", "\u2303É"},
        {"Ctrl+Ж", ";;<Primary>Cyrillic_zhe", "\u2303Ж"},
        {"Ctrl+Space", ";;<Primary>space", "\u2303Space"},
        {"Ctrl+PgDown", ";;<Primary>Page_Down", "\u2303PgDown"},
        {"Ctrl+PgUp", ";;<Primary>Page_Up", "\u2303PgUp"},
        {"Del", ";;Delete", "Del"},
        {"Ins", ";;Insert", "Ins"},
        {"Esc", ";;Escape", "Esc"},
        {"Ctrl+Backspace", ";;<Primary>BackSpace", "\u2303Backspace"},
        {"Ctrl+Return", ";;<Primary>Return", "\u2303Return"},
        {"Ctrl+Enter", ";;<Primary>KP_Enter", "\u2303Enter"},
        {"Shift+Backtab", ";;<Shift>ISO_Left_Tab", "\u21E7Backtab"},
        {"Ctrl+Tab", ";;<Primary>Tab", "\u2303Tab"},
        {"Ctrl+Home", ";;<Primary>Home", "\u2303Home"},
        {"Ctrl+Left", ";;<Primary>Left", "\u2303Left"},
        {"Print", ";;Print", "Print"},
        {"Ctrl+F12", ";;<Primary>F12", "\u2303F12"},
        {"Ctrl+,", ";;<Primary>comma", "\u2303,"},
        {"Ctrl++", ";;<Primary>plus", "\u2303+"},
        {"Ctrl+/", ";;<Primary>slash", "\u2303/"},
        {"Ctrl+1", ";;<Primary>1", "\u23031"},
        {"Ctrl+Shift+Z", ";;<Primary><Shift>z", "\u2303\u21E7Z"},
        {"Alt+Shift+Q", ";;<Shift><Alt>q", "\u2325\u21E7Q"},
    };
    for (const auto& c : cases) {
        // Both spellings of a key go through the same parse and text calls and must give the same
        // string. The GTK side also covers key-symbol names such as Page_Down and KP_Enter and
        // lower-case letters such as "z".
        for (const std::string& binding : {c.qt, c.gtk}) {
            SCOPED_TRACE(binding);
            const auto shortcut = MenuShortcut::parse(binding, "Title");
            ASSERT_TRUE(shortcut);
            EXPECT_EQ(MenuShortcut::text(shortcut->key, shortcut->modifiers), c.text);
        }
    }
}

// A menu item with an optional binding string, which the reader passes to MenuShortcut::parse
// together with the title.
std::shared_ptr<FakeElement> item(std::string title, std::optional<std::string> binding = std::nullopt)
{
    auto e = element(AXRole::menuItem, std::move(title));
    e->binding = std::move(binding);
    return e;
}

// `reader` holds the same `tree` the tests fill. The member order matters: `tree` is declared
// first, so it exists before `reader` is built from it.
class MenuReaderTest : public testing::Test {
protected:
    std::shared_ptr<FakeAXTree> tree = std::make_shared<FakeAXTree>();
    TreeMenuReader reader {tree};
    static constexpr std::int32_t pid = 42;
};

TEST_F(MenuReaderTest, QtAndGtkTreesReadIntoTheSameMenus)
{
    auto save = item("Save", "Ctrl+S");
    auto wrap = item("Word Wrap");
    wrap->isChecked = true;
    auto undo = item("Undo", "Ctrl+Z");
    undo->isEnabled = false;
    auto separator = element(AXRole::menuItem, "");
    auto recent = item("Recent");
    // A Qt submenu: the item holds an untitled menu element, and the reader lists that menu's
    // items as the item's children.
    recent->kids = {element(AXRole::menu, std::nullopt, {item("a.txt"), item("b.txt")})};
    // Qt: each menu-bar item holds a popup menu that holds the items.
    auto file = element(AXRole::menuBarItem, "File", {element(AXRole::menu, "File", {save, separator, recent, wrap})});
    auto edit = element(AXRole::menuBarItem, "Edit", {element(AXRole::menu, "Edit", {undo})});
    tree->bars[pid] = element(AXRole::menuBar, std::nullopt, {file, edit});

    // The second argument false keeps the enabled state the elements report.
    const auto menus = reader.menuBar(pid, false);
    ASSERT_EQ(menus.size(), 2u);
    const MenuNode& fileNode = menus[0];
    EXPECT_EQ(fileNode.title, "File");
    EXPECT_EQ(fileNode.path, Path {0});
    ASSERT_EQ(fileNode.children.size(), 4u);
    EXPECT_EQ(fileNode.children[0].shortcut, "\u2303S");
    EXPECT_EQ(fileNode.children[0].path, (Path {0, 0}));
    EXPECT_EQ(fileNode.children[1].title, ""); // a separator keeps its place
    // The submenu items get paths through the item that holds them. "b.txt" is child 1 of item 2
    // of menu 0, so its path is {0, 2, 1}.
    EXPECT_EQ(fileNode.children[2].children.at(1).title, "b.txt");
    EXPECT_EQ(fileNode.children[2].children.at(1).path, (Path {0, 2, 1}));
    EXPECT_TRUE(fileNode.children[3].checked);
    EXPECT_FALSE(fileNode.children[0].checked);
    EXPECT_FALSE(menus[1].children.at(0).enabled);
    // With the flag true, the disabled Undo reads as enabled.
    EXPECT_TRUE(reader.menuBar(pid, true)[1].children.at(0).enabled);

    // GTK: the menu-bar entries are menus whose children are the items, submenus included.
    auto gtkRecent = element(AXRole::menu, "Recent", {item("a.txt"), item("b.txt")});
    // The GTK layout has no popup level between the bar entry and its items, yet it must read into
    // exactly the same nodes, paths and shortcuts as the Qt tree.
    auto gtkFile = element(AXRole::menu, "File", {item("Save", "s;<Alt>f:s;<Primary>s"), separator, gtkRecent, wrap});
    auto gtkEdit = element(AXRole::menu, "Edit", {undo});
    tree->bars[pid] = element(AXRole::menuBar, std::nullopt, {gtkFile, gtkEdit});
    EXPECT_EQ(reader.menuBar(pid, false), menus);
}

TEST_F(MenuReaderTest, NoMenuBarOrAnEmptyOneGivesNoMenus)
{
    // No bar is set for pid at first, then an empty bar is set; each case gives an empty list, not
    // an error.
    EXPECT_TRUE(reader.menuBar(pid, false).empty());
    tree->bars[pid] = element(AXRole::menuBar);
    EXPECT_TRUE(reader.menuBar(pid, false).empty());
}

// A chain of submenus `levels` deep below one top-level menu.
std::shared_ptr<FakeElement> chain(int levels)
{
    // The chain is built from the bottom up, so levels 0 to `levels` are each one item deep inside
    // the one before.
    std::shared_ptr<FakeElement> bottom = item("level " + std::to_string(levels));
    for (int level = levels - 1; level >= 0; --level) {
        auto above = item("level " + std::to_string(level));
        above->kids = {element(AXRole::menu, std::nullopt, {bottom})};
        bottom = above;
    }
    return bottom;
}

TEST_F(MenuReaderTest, ReadingStopsAtTheDepthLimit)
{
    tree->bars[pid] = element(AXRole::menuBar, std::nullopt, {chain(6)});
    const auto menus = reader.menuBar(pid, false);
    const MenuNode* node = &menus.at(0);
    // Taking maxDepth first children from the top item must land on "level 4". Its children list
    // is empty even though the chain goes down to level 6.
    for (int depth = 0; depth < TreeMenuReader::maxDepth; ++depth)
        node = &node->children.at(0);
    EXPECT_EQ(node->title, "level 4");
    // The path has one index per level walked, here five zeros for the top item and four levels
    // below it.
    EXPECT_EQ(node->path, (Path {0, 0, 0, 0, 0}));
    EXPECT_TRUE(node->children.empty());
}

TEST_F(MenuReaderTest, TheNodeBudgetCutsTheTreeInReadingOrder)
{
    // Two menus of 999 items each, so 2000 nodes in all, then a third menu.
    auto menuOf = [](const std::string& name, int count) {
        std::vector<std::shared_ptr<AXElement>> items;
        for (int i = 0; i < count; ++i)
            items.push_back(item(name + std::to_string(i)));
        return element(AXRole::menuBarItem, name, {element(AXRole::menu, std::nullopt, items)});
    };
    auto third = menuOf("c", 5);
    // Two bar items and 1998 items make 2000 nodes, and all of them are read.
    tree->bars[pid] = element(AXRole::menuBar, std::nullopt, {menuOf("a", 999), menuOf("b", 999)});
    auto menus = reader.menuBar(pid, false);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1].children.size(), 999u);

    // With 1000 items in "b", node 2001 would be "b999". The reader stops at b998, and it never
    // adds the third menu.
    auto bar = element(AXRole::menuBar, std::nullopt, {menuOf("a", 999), menuOf("b", 1000), third});
    tree->bars[pid] = bar;
    menus = reader.menuBar(pid, false);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1].children.size(), 999u);
    EXPECT_EQ(menus[1].children.back().title, "b998");
    // childReads counts reads of the element's children. Zero shows that the cut stops the walk
    // itself, not just the results.
    EXPECT_EQ(third->childReads, 0); // nothing past the budget is read
}

TEST_F(MenuReaderTest, EveryPathOfAReadLeadsAPressToTheSameItem)
{
    // Items whose element has something before its menu, and one with two menus: the items read are always
    // those of the first menu, and a press follows the same way.
    auto label = element(AXRole::staticText, "label");
    auto second = element(AXRole::menu, std::nullopt, {item("other 0"), item("other 1")});
    auto tools = element(AXRole::menuBarItem, "Tools",
                         {label, element(AXRole::menu, std::nullopt, {item("t0"), item("t1"), item("t2")}), second});
    auto nested = item("Nested");
    // A non-menu sibling placed before the submenu; `label` is shared with Tools, and the reader
    // must skip it in both places.
    nested->kids = {label, element(AXRole::menu, std::nullopt, {item("n0"), item("n1")})};
    auto view = element(AXRole::menuBarItem, "View", {element(AXRole::menu, std::nullopt, {item("v0"), nested})});
    tree->bars[pid] = element(AXRole::menuBar, std::nullopt, {view, tools});

    std::vector<std::string> seen;
    // Recursive check: every path the reader hands out must resolve through item() to an element
    // with the same title. `seen` records the reading order.
    std::function<void(const MenuNode&)> check = [&](const MenuNode& node) {
        const auto found = reader.item(pid, node.path);
        ASSERT_TRUE(found) << node.title;
        EXPECT_EQ(found->title(), node.title);
        seen.push_back(node.title);
        for (const auto& child : node.children)
            check(child);
    };
    for (const auto& menu : reader.menuBar(pid, false))
        check(menu);
    // The "other" items of Tools' second menu never show up, so only the first menu of an element
    // is read.
    EXPECT_EQ(seen, (std::vector<std::string> {"View", "v0", "Nested", "n0", "n1", "Tools", "t0", "t1", "t2"}));

    // An empty path, indices past the end, negative indices, and a path going below a leaf must
    // all resolve to nothing.
    for (const Path& path : {Path {}, Path {2}, Path {-1}, Path {0, 2}, Path {0, 0, 0}, Path {1, -1}})
        EXPECT_FALSE(reader.item(pid, path)) << testing::PrintToString(path);
    // Paths are looked up per process; a pid with no bar finds nothing.
    EXPECT_FALSE(reader.item(pid + 1, {0}));
}

TEST_F(MenuReaderTest, PressWaitsForADisabledItemAndPressesItOnceEnabled)
{
    struct Case {
        const char* what;
        Path path;
        // Answer of the item's n-th enabled read.
        std::function<std::optional<bool>(int)> enabled;
        std::chrono::milliseconds timeout;
        bool pressResult;
        bool pressed;
        // itemPresses counts presses of the target (or of the top entry for a one-index path).
        // topPresses counts presses of the top entry that opens its menu.
        int itemPresses;
        int topPresses;
        // A lower bound on enabled reads; `enabled after three polls` answers true only on read 3,
        // so it needs at least 4 reads.
        int minimumReads;
    };
    // From the expected counts: an enabled or unreadable item is pressed at once without opening
    // its menu. A disabled item opens the top entry once and polls until enabled or timed out. A
    // failed press makes the call return false. A missing item is never read.
    const std::vector<Case> cases = {
        {"enabled", {0, 1}, [](int) { return true; }, 600ms, true, true, 1, 0, 1},
        {"state unreadable", {0, 1}, [](int) { return std::nullopt; }, 600ms, true, true, 1, 0, 1},
        {"enabled after three polls", {0, 1}, [](int n) { return n >= 3; }, 10s, true, true, 1, 1, 4},
        // A disabled item is never pressed: a toolkit may take the press and do nothing.
        {"never enabled, no time", {0, 1}, [](int) { return false; }, 0ms, true, false, 0, 1, 1},
        {"never enabled", {0, 1}, [](int) { return false; }, 100ms, true, false, 0, 1, 2},
        {"app refuses the press", {0, 1}, [](int) { return true; }, 600ms, false, false, 1, 0, 1},
        {"disabled top-level menu", {0}, [](int n) { return n >= 2; }, 10s, true, true, 1, 0, 3},
        {"no such item", {0, 5}, [](int) { return true; }, 600ms, true, false, 0, 0, 0},
    };
    for (const bool gtk : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (gtk ? " (GTK)" : " (Qt)"));
            auto target = item("target");
            target->enabledByRead = c.enabled;
            target->pressResult = c.pressResult;
            // Qt: the menu-bar entry holds the popup menu that holds the items; GTK: the entry is the menu.
            auto menu = element(AXRole::menu, std::nullopt, {item("first"), target});
            // In GTK the menu itself is the bar entry, so the same `menu` element is both `top`
            // and the parent of `target`.
            auto top = gtk ? menu : element(AXRole::menuBarItem, "Edit", {menu});
            // A one-index path targets the top entry, so it gets the case's enabled answers and
            // press result instead of the target.
            if (c.path.size() == 1) {
                top->enabledByRead = c.enabled;
                top->pressResult = c.pressResult;
            }
            tree->bars[pid] = element(AXRole::menuBar, std::nullopt, {top});

            // QCoro::waitFor runs the coroutine to its end and gives back its bool result.
            EXPECT_EQ(QCoro::waitFor(reader.pressWhenEnabled(pid, c.path, c.timeout)), c.pressed);
            FakeElement& pressed = c.path.size() == 1 ? *top : *target;
            // Only path {0, 1} points at `target`; for {0, 5} the target must be left unpressed.
            EXPECT_EQ(pressed.presses, c.path.size() == 1 || c.path[1] == 1 ? c.itemPresses : 0);
            if (c.path.size() > 1) {
                EXPECT_EQ(top->presses, c.topPresses);
                // What was opened is closed again.
                EXPECT_EQ(menu->cancels, c.topPresses);
            }
            EXPECT_GE(pressed.enabledReads, c.minimumReads);
        }
    }
}

} // namespace
} // namespace amb::test
