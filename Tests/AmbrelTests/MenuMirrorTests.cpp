/*
 * Tests MenuMirror, which installs the host's original menu while a host window or nothing is key,
 * and a guest app's menus while that app's stream window is key. The fixture joins a
 * FakeMenuGuest, whose link is a StreamAgentPeer, with a FakeMenuBar and the window manager
 * desktop. The peer's script answers getMenu from the menus table unless the pid is held, so a
 * test can answer late by hand. focus makes a window key, tells the mirror and waits until its
 * current pid follows; TearDown requires every request to have come back. The building caps are
 * tested on the static capped function without the fixture.
 */
#include "Support/App/WindowManagerFixture.h"

#include "AmbCore/Support/Log.h"
#include "Ambrel/Menus/MenuMirror.h"

#include <map>

namespace amb::mirroring {
namespace {

using namespace std::chrono_literals;

// The menu bar as the mirror sets it.
class FakeMenuBar : public HostMenuBar {
public:
    // Counts every install, so a test can see a reinstall even when the bar ends up showing the
    // same app's menus.
    void setMainMenu(std::shared_ptr<HostMenu> menu) override
    {
        main = std::move(menu);
        ++installs;
    }
    std::shared_ptr<HostMenu> mainMenu() const override { return main; }

    // Reads main without a check, so it is only called after a menu has been installed.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> result;
        for (const auto& item : main->items)
            result.push_back(item.title);
        return result;
    }

    std::shared_ptr<HostMenu> main;
    int installs = 0;
};

class FakeMenuGuest : public MenuGuest {
public:
    bool exists() const override { return alive; }
    std::shared_ptr<AgentLink> link() const override { return agentLink; }
    // Windows missing from pids have no guest pid, which is how host windows look to the mirror.
    std::optional<std::int32_t> pid(std::uint32_t windowID) const override
    {
        const auto found = pids.find(windowID);
        return found == pids.end() ? std::nullopt : std::optional(found->second);
    }

    bool alive = true;
    std::shared_ptr<AgentLink> agentLink;
    std::map<std::uint32_t, std::int32_t> pids;
};

MenuNode node(std::string title, std::vector<std::int64_t> path, std::vector<MenuNode> children = {})
{
    MenuNode made;
    made.title = std::move(title);
    made.path = std::move(path);
    made.children = std::move(children);
    return made;
}

// "File" with "Open" and a separator, "Edit" with a checked, disabled "Bold" (⌘B).
std::vector<MenuNode> smallMenu(const std::string& app)
{
    auto bold = node("Bold", {1, 0});
    bold.checked = true;
    bold.enabled = false;
    bold.shortcut = "⌘B";
    // Each app menu is titled with the app's name, which mirrored() uses to tell Writer's menus
    // from Painter's.
    return {node(app, {0}, {node("Open", {0, 0}), node("", {0, 1}), node("Quit " + app, {0, 2})}),
            node("Edit", {1}, {bold})};
}

class MenuMirrorFixture : public WindowManagerFixture {
protected:
    void SetUp() override
    {
        WindowManagerFixture::SetUp();
        peer = std::make_unique<StreamAgentPeer>();
        guestSide = std::make_shared<FakeMenuGuest>();
        guestSide->agentLink = peer->link();
        bar = std::make_shared<FakeMenuBar>();
        // Built after the fake guest has its link, so the mirror's requests go to the scripted
        // peer.
        mirror = std::make_unique<MenuMirror>(guestSide, bar, desktop, 2s);
        menus[500] = smallMenu("Writer");
        menus[600] = smallMenu("Painter");
        peer->setScript([this](const ControlMessage& message) -> std::optional<ControlMessage> {
            if (const auto* get = message.get<ControlMessage::getMenu>()) {
                // A held pid gets no reply; the request stays unanswered until the test calls
                // peer->reply.
                if (held.count(get->pid))
                    return std::nullopt;
                // menus.at throws for a pid without a table entry, so tests focus only 500 and
                // 600.
                return ControlMessage::menu {get->pid, menus.at(get->pid)};
            }
            // pressReply can be changed mid-test to make presses fail.
            if (message.is<ControlMessage::pressMenu>())
                return pressReply;
            return ControlMessage::ok {};
        });
    }

    void TearDown() override
    {
        // Checked before the mirror is destroyed, so a test fails if it left a request unanswered.
        EXPECT_TRUE(settled());
        mirror.reset();
        WindowManagerFixture::TearDown();
    }

    // A stream window of the pid becomes key (none: a host window or nothing).
    void focus(std::optional<std::int32_t> pid, std::uint32_t windowID = 0)
    {
        // The key window is cleared first, so a pid of none leaves no key window at all.
        desktop->key = nullptr;
        if (pid) {
            // The default window ID is ten times the pid: pid 500 gets window 5000, and a second
            // window of the same app needs an explicit ID such as 5001.
            if (!windowID)
                windowID = std::uint32_t(*pid) * 10;
            guestSide->pids[windowID] = *pid;
            // Reuses a host window already made for that ID; otherwise creates one and brings it
            // to the front.
            if (!host(windowID)) {
                windows.push_back(std::make_unique<FakeHostWindow>(*desktop, HostWindowSetup {windowID, false, nullptr, {0, 0, 400, 300}, "Doc"}));
                desktop->toFront(windows.back().get());
            }
            desktop->key = host(windowID);
        }
        mirror->keyWindowChanged();
        // The wait also covers none, when currentPID must become nullopt.
        EXPECT_TRUE(spinUntil([&] { return mirror->currentPID() == pid; }));
    }

    // Every request of the mirror has come back.
    bool settled() const
    {
        return spinUntil([&] { return mirror->requestsInFlight() == 0; });
    }

    bool mirrored(const std::string& appMenu) const
    {
        return bar->main && !bar->main->items.empty() && bar->main->items.front().title == appMenu;
    }

    int getMenus() const { return int(peer->all<ControlMessage::getMenu>().size()); }

    std::shared_ptr<FakeMenuGuest> guestSide;
    std::shared_ptr<FakeMenuBar> bar;
    std::unique_ptr<MenuMirror> mirror;
    std::map<std::int32_t, std::vector<MenuNode>> menus;
    std::set<std::int32_t> held;
    std::optional<ControlMessage> pressReply = ControlMessage::ok {};
    std::vector<std::unique_ptr<FakeHostWindow>> windows;
};

// MARK: The host's own menu

TEST_F(MenuMirrorFixture, BuildsTheHostsDefaultMenu)
{
    // Each row is one item of the host's own menu: its menu, title, standard action, key and
    // modifiers. Separators have an empty title, no action and no key; Delete has command
    // modifiers but no key.
    struct Row {
        std::string menu;
        std::string item;
        std::optional<StandardAction> action;
        std::string key;
        KeyModifiers modifiers;
    };
    const KeyModifiers command {true, false, false, false};
    const std::vector<Row> rows = {
        {"Ambrel", "Hide Ambrel", StandardAction::hide, "h", command},
        {"Ambrel", "Hide Others", StandardAction::hideOthers, "h", {true, true, false, false}},
        {"Ambrel", "", std::nullopt, "", {}},
        {"Ambrel", "Quit Ambrel", StandardAction::quit, "q", command},
        {"Edit", "Undo", StandardAction::undo, "z", command},
        {"Edit", "Redo", StandardAction::redo, "z", {true, false, true, false}},
        {"Edit", "", std::nullopt, "", {}},
        {"Edit", "Cut", StandardAction::cut, "x", command},
        {"Edit", "Copy", StandardAction::copy, "c", command},
        {"Edit", "Paste", StandardAction::paste, "v", command},
        {"Edit", "Delete", StandardAction::deleteSelection, "", command},
        {"Edit", "Select All", StandardAction::selectAll, "a", command},
        {"Window", "Minimize", StandardAction::minimize, "m", command},
        {"Window", "Close", StandardAction::close, "w", command},
    };
    // With nothing focused, the bar holds the original menu object itself.
    ASSERT_EQ(bar->main, mirror->originalMenu());
    EXPECT_EQ(bar->titles(), (std::vector<std::string> {"Ambrel", "Edit", "Window"}));
    std::vector<Row> built;
    for (const auto& top : bar->main->items) {
        // Each top item has a submenu titled like itself and no key of its own.
        ASSERT_TRUE(top.submenu);
        EXPECT_EQ(top.submenu->title, top.title);
        EXPECT_EQ(top.key, "");
        for (const auto& item : top.submenu->items)
            built.push_back({top.title, item.title, item.standard, item.key, item.modifiers});
    }
    ASSERT_EQ(built.size(), rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(built[index].menu, rows[index].menu) << index;
        EXPECT_EQ(built[index].item, rows[index].item) << index;
        EXPECT_EQ(built[index].action, rows[index].action) << rows[index].item;
        EXPECT_EQ(built[index].key, rows[index].key) << rows[index].item;
        EXPECT_EQ(built[index].modifiers, rows[index].modifiers) << rows[index].item;
    }
}

TEST_F(MenuMirrorFixture, HostItemsLeadTheAppMenuAndHelpEndsEveryMenuBar)
{
    HostMenuItem about;
    about.title = "About Ambrel";
    HostMenuItem settings;
    settings.title = "Settings…";
    settings.key = ",";
    HostMenuItem report;
    report.title = "Report a Problem…";
    // Added app menu items go before the existing ones with a separator between them, and the help
    // menu becomes the last top menu.
    mirror->addAppMenuItems({about, settings});
    mirror->addHelpMenu({report});

    const auto& appItems = bar->main->items.front().submenu->items;
    ASSERT_GE(appItems.size(), 4u);
    EXPECT_EQ(appItems[0].title, "About Ambrel");
    EXPECT_EQ(appItems[1].title, "Settings…");
    EXPECT_TRUE(appItems[2].separator);
    EXPECT_EQ(appItems[3].title, "Hide Ambrel");
    EXPECT_EQ(bar->titles(), (std::vector<std::string> {"Ambrel", "Edit", "Window", "Help"}));
    EXPECT_EQ(bar->main->items.back().submenu->items.front().title, "Report a Problem…");

    focus(500);
    ASSERT_TRUE(spinUntil([&] { return mirrored("Writer"); }));
    // With Writer mirrored, the bar is Writer's two menus followed by a menu titled Ambrel whose
    // first item is the added help item.
    EXPECT_EQ(bar->titles(), (std::vector<std::string> {"Writer", "Edit", "Ambrel"}));
    EXPECT_EQ(bar->main->items.back().submenu->items.front().title, "Report a Problem…");
    // The host's own Help menu keeps its item.
    EXPECT_EQ(mirror->originalMenu()->items.back().submenu->items.size(), 1u);
}

// MARK: Following the key window

TEST_F(MenuMirrorFixture, FollowsTheKeyStreamWindowsApp)
{
    focus(500);
    ASSERT_TRUE(spinUntil([&] { return mirrored("Writer"); }));
    // The log counts Writer's two top-level menus.
    EXPECT_TRUE(logged("Ambrel: mirrored the menu of pid 500 (2 menus)"));

    // Another window of the same app: no new fetch.
    focus(500, 5001);
    // sync lets any request made by the focus change reach the peer before counting.
    peer->sync();
    EXPECT_EQ(getMenus(), 1);

    // Another app: the host menu at once, that app's menus after the reply.
    held.insert(600);
    // With 600 held, the original menu is installed at once, and Painter's appears only after the
    // hand-made reply.
    focus(600);
    EXPECT_EQ(bar->main, mirror->originalMenu());
    ASSERT_TRUE(spinUntil([&] { return peer->unanswered().size() == 1; }));
    peer->reply(peer->unanswered().front(), ControlMessage::menu {600, menus[600]});
    ASSERT_TRUE(spinUntil([&] { return mirrored("Painter"); }));

    // A host window or none: the host menu; back to the app: fetched again.
    focus(std::nullopt);
    EXPECT_EQ(bar->main, mirror->originalMenu());
    EXPECT_EQ(mirror->currentPID(), std::nullopt);
    held.clear();
    focus(600);
    ASSERT_TRUE(spinUntil([&] { return mirrored("Painter"); }));
    // Three fetches in all, Writer once and Painter twice: leaving an app and coming back fetches
    // its menu again.
    EXPECT_EQ(getMenus(), 3);
}

TEST_F(MenuMirrorFixture, DiscardsAReplyForAnAppThatIsNoLongerKey)
{
    // Writer's request is held, so Painter's menus are installed before Writer's reply arrives.
    held.insert(500);
    focus(500);
    ASSERT_TRUE(spinUntil([&] { return peer->unanswered().size() == 1; }));
    focus(600);
    ASSERT_TRUE(spinUntil([&] { return mirrored("Painter"); }));
    // The late reply for 500 must not replace Painter's menus.
    peer->reply(peer->unanswered().front(), ControlMessage::menu {500, menus[500]});
    // A press of the mirrored menu is answered after the stale reply on the same channel: the barrier.
    const int installs = bar->installs;
    const auto& open = bar->main->items.front().submenu->items.front();
    open.action();
    // Pressing Open sends pressMenu and then a third getMenu, for Painter.
    ASSERT_TRUE(spinUntil([&] { return getMenus() == 3 && bar->installs > installs; }));
    EXPECT_TRUE(mirrored("Painter"));
    // A prefix check: no mirroring of pid 500 was logged at all.
    EXPECT_FALSE(logged("Ambrel: mirrored the menu of pid 500"));
}

TEST_F(MenuMirrorFixture, KeepsTheHostMenuWhenTheGuestCannotAnswer)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // Each case is one way the guest fails to give a menu; script changes carry over into the
    // following cases.
    const std::vector<Case> cases = {
        {"no link", [&] { guestSide->agentLink = nullptr; }},
        {"error reply", [&] { peer->setScript([](const ControlMessage&) {
             return std::optional<ControlMessage>(ControlMessage::error {ErrorInfo {"failed", "axFailed: no menu"}});
         }); }},
        {"another reply", [&] { peer->setScript([](const ControlMessage&) {
             return std::optional<ControlMessage>(ControlMessage::ok {});
         }); }},
    };
    for (const auto& c : cases) {
        c.arrange();
        focus(500);
        // The mirror must settle with the original menu still installed.
        ASSERT_TRUE(settled()) << c.what;
        EXPECT_EQ(bar->main, mirror->originalMenu()) << c.what;
        // Unfocuses and restores the link, so the next case starts from the host menu with a fresh
        // fetch.
        focus(std::nullopt);
        guestSide->agentLink = peer->link();
    }
}

// MARK: Building

TEST(MenuMirrorCaps, BoundsLargeDeepAndLongMenus)
{
    // 2,500 nodes: 50 menus of 49 items each.
    std::vector<MenuNode> wide;
    for (int menu = 0; menu < 50; ++menu) {
        std::vector<MenuNode> items;
        for (int item = 0; item < 49; ++item)
            items.push_back(node("Item " + std::to_string(item), {menu, item}));
        wide.push_back(node("Menu " + std::to_string(menu), {menu}, items));
    }
    // The budget is passed by reference and spent for each node kept; when it runs out, the walk
    // stops.
    int budget = MenuMirror::nodeBudget;
    const auto kept = MenuMirror::capped(wide, 0, budget);
    int count = 0;
    std::function<void(const std::vector<MenuNode>&)> countAll = [&](const std::vector<MenuNode>& nodes) {
        for (const auto& n : nodes) {
            ++count;
            countAll(n.children);
        }
    };
    countAll(kept);
    // The whole budget is spent: 40 menus × (1 + 49 items) = 2,000 nodes, leaving 0.
    EXPECT_EQ(count, 2000);
    EXPECT_EQ(budget, 0);
    // Pre-order: 40 full menus (2,000 nodes); the 41st is not reached.
    EXPECT_EQ(kept.size(), 40u);
    EXPECT_EQ(kept.back().children.size(), 49u);

    // Six levels deep: the sixth goes.
    MenuNode deep = node("L5", {0, 0, 0, 0, 0, 0});
    // Wraps L5 in L4 and so on down to L0, each path one longer per level, for six levels in all.
    for (int level = 4; level >= 0; --level)
        deep = node("L" + std::to_string(level), std::vector<std::int64_t>(level + 1, 0), {deep});
    budget = MenuMirror::nodeBudget;
    const auto shallow = MenuMirror::capped({deep}, 0, budget);
    const MenuNode* walk = &shallow.front();
    int levels = 1;
    while (!walk->children.empty()) {
        walk = &walk->children.front();
        ++levels;
    }
    // Five levels survive, so the deepest kept node is L4 and L5 is dropped.
    EXPECT_EQ(levels, 5);
    EXPECT_EQ(walk->title, "L4");

    // Titles and shortcuts, cut by user-perceived characters.
    std::string title;
    for (int index = 0; index < 300; ++index)
        title += "e\xCC\x81";  // e with a combining acute: one character, two code points
    auto longNode = node(title, {0});
    longNode.shortcut = "⌃⌥⇧⌘ABCDEFGHIJKLMNOP";
    longNode.checked = true;
    longNode.enabled = false;
    budget = MenuMirror::nodeBudget;
    const auto cut = MenuMirror::capped({longNode}, 0, budget);
    // 300 three-byte characters are cut to 200 characters, 600 bytes, without splitting a
    // character.
    EXPECT_EQ(cut[0].title.size(), 200u * 3);
    // The 20-character shortcut is cut to its first 16 characters.
    EXPECT_EQ(*cut[0].shortcut, "⌃⌥⇧⌘ABCDEFGHIJKL");
    // Checked, enabled and path pass through the cap unchanged.
    EXPECT_TRUE(cut[0].checked);
    EXPECT_FALSE(cut[0].enabled);
    EXPECT_EQ(cut[0].path, std::vector<std::int64_t> {0});
}

TEST_F(MenuMirrorFixture, MirroredItemsKeepTheGuestsStateAndNeverTakeKeys)
{
    // Prepends an untitled top menu with path 9, so Writer's app menu moves to index 1.
    menus[500].insert(menus[500].begin(), node("", {9}, {node("Untitled app menu item", {9, 0})}));
    focus(500);
    ASSERT_TRUE(spinUntil([&] { return bar->main != mirror->originalMenu(); }));
    const auto& items = bar->main->items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, "");
    // The untitled menu keeps an empty bar title but gets a submenu titled App. autoEnablesItems
    // is off, so the guest's enabled flags stand.
    EXPECT_EQ(items[0].submenu->title, "App");
    EXPECT_FALSE(items[0].submenu->autoEnablesItems);

    const auto& file = items[1].submenu->items;
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[0].title, "Open");
    EXPECT_TRUE(file[0].action);
    // Each item targets the guest pid and the item's path, which a press sends back.
    EXPECT_EQ(file[0].target, (MenuTarget {500, {0, 0}}));
    EXPECT_TRUE(file[1].separator);

    const auto& bold = items[2].submenu->items.front();
    EXPECT_FALSE(bold.enabled);
    EXPECT_TRUE(bold.checked);
    // The shortcut becomes a tool tip and the item gets no key, so host key presses never trigger
    // guest items.
    EXPECT_EQ(bold.toolTip, "⌘B");
    EXPECT_EQ(bold.key, "");

    // An item with children is a submenu without an action.
    menus[500] = {node("File", {0}, {node("Recent", {0, 0}, {node("a.txt", {0, 0, 0})})})};
    // Unfocusing first forces a new fetch, because focusing the same app again reuses its menus.
    focus(std::nullopt);
    focus(500);
    ASSERT_TRUE(spinUntil([&] { return mirrored("File"); }));
    const auto& recent = bar->main->items[0].submenu->items.front();
    // An item with children has a submenu and no action.
    EXPECT_FALSE(recent.action);
    ASSERT_TRUE(recent.submenu);
    EXPECT_EQ(recent.submenu->items.front().title, "a.txt");
}

// MARK: Pressing

TEST_F(MenuMirrorFixture, APressIsSentAndTheMenuFetchedAgain)
{
    focus(500);
    ASSERT_TRUE(spinUntil([&] { return mirrored("Writer"); }));
    // A copy of the Quit item, so it can be pressed again after the bar has been rebuilt.
    const auto quit = bar->main->items[0].submenu->items[2];
    quit.action();
    EXPECT_TRUE(logged("Ambrel: guest menu item Quit Writer [0, 2] chosen"));
    ASSERT_TRUE(spinUntil([&] { return getMenus() == 2; }));
    std::vector<std::string> order;
    for (const auto& message : peer->received())
        if (message.is<ControlMessage::pressMenu>() || message.is<ControlMessage::getMenu>())
            order.emplace_back(message.caseName());
    // The press comes between the initial fetch and a fresh one.
    EXPECT_EQ(order, (std::vector<std::string> {"getMenu", "pressMenu", "getMenu"}));
    // pressMenu carries pid 500 and the item's path [0, 2].
    EXPECT_EQ(peer->all<ControlMessage::pressMenu>().front(), (ControlMessage::pressMenu {500, {0, 2}}));

    // An error reply is logged as not pressed, and the menu is still fetched again.
    pressReply = ControlMessage::error {ErrorInfo {"failed", "axFailed: disabled"}};
    quit.action();
    ASSERT_TRUE(spinUntil([&] { return getMenus() == 3; }));
    EXPECT_TRUE(logged("Ambrel: guest menu item Quit Writer [0, 2] not pressed: "));

    // Without a link the press fails, and the log gives nil as the reason.
    guestSide->agentLink = nullptr;
    quit.action();
    EXPECT_TRUE(spinUntil([&] { return logged("not pressed: nil"); }));
}

} // namespace
} // namespace amb::mirroring
