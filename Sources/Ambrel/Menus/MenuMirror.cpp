/*
 * Keeps the menu bar showing either the host's own menu or a copy of the key guest app's menus.
 * Key-window notices are posted to the main thread; keyChanged maps the window to a guest pid and,
 * on a new pid, restores the original menu and starts refresh, which fetches the menu on a worker,
 * bounds it with capped and installs build's result. Pressing a mirrored leaf sends a press and
 * refreshes the same pid. Deferred steps check a weak reference to anchor_, so work ending after
 * the mirror does nothing.
 */
#include "Ambrel/Menus/MenuMirror.h"

#include "AmbCore/Scanner/Graphemes.h"
#include "AmbCore/Support/Localization.h"
#include "AmbCore/Support/Log.h"
#include "AmbQtCore/Background.h"
#include "AmbQtCore/MainThread.h"
#include "AmbStream/Agent/AgentLink.h"

#include <fmt/ranges.h>

namespace amb {

namespace {

HostMenuItem item(std::string title, StandardAction action, std::string key, KeyModifiers modifiers)
{
    HostMenuItem made;
    made.title = std::move(title);
    made.standard = action;
    made.key = std::move(key);
    made.modifiers = modifiers;
    return made;
}

HostMenuItem menuItem(const std::string& title, std::vector<HostMenuItem> items)
{
    HostMenuItem top;
    top.title = title;
    // The host's own menus let the bar enable items itself, unlike mirrored ones.
    top.submenu = std::make_shared<HostMenu>(HostMenu {title, true, std::move(items)});
    return top;
}

constexpr KeyModifiers command {true, false, false, false};

// Counts one request while it waits; main thread only.
struct InFlight {
    // The count lives in a shared int so a request that outlives the mirror still has it to
    // decrement.
    explicit InFlight(std::shared_ptr<int> count) : count(std::move(count)) { ++*this->count; }
    ~InFlight() { --*count; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    std::shared_ptr<int> count;
};

// Counts itself in inFlight for its whole wait and runs the blocking control request on a
// background thread, so the main thread keeps running.
QCoro::Task<ControlMessage> request(std::shared_ptr<AgentLink> link, ControlMessage message, std::chrono::milliseconds timeout,
                                    std::shared_ptr<int> inFlight)
{
    const InFlight counted(std::move(inFlight));
    auto control = link->control();
    auto work = [control, message, timeout] { return control->request(message, timeout); };
    co_return co_await background(work);
}

} // namespace

MenuMirror::MenuMirror(std::shared_ptr<MenuGuest> guest, std::shared_ptr<HostMenuBar> bar,
                       std::shared_ptr<HostDesktop> desktop, std::chrono::duration<double> requestTimeout)
    : guest_(std::move(guest)),
      bar_(std::move(bar)),
      desktop_(std::move(desktop)),
      requestTimeout_(requestTimeout),
      originalMenu_(defaultMenu()),
      anchor_(std::make_shared<Anchor>())
{
    bar_->setMainMenu(originalMenu_);
}

MenuMirror::~MenuMirror() = default;

// MARK: The host's own menu

std::vector<HostMenuItem> MenuMirror::editItems()
{
    // Delete gets no key equivalent: the empty key means none, whatever the modifiers say.
    return {
        item(L("Undo"), StandardAction::undo, "z", command),
        item(L("Redo"), StandardAction::redo, "z", KeyModifiers {true, false, true, false}),
        HostMenuItem::makeSeparator(),
        item(L("Cut"), StandardAction::cut, "x", command),
        item(L("Copy"), StandardAction::copy, "c", command),
        item(L("Paste"), StandardAction::paste, "v", command),
        item(L("Delete"), StandardAction::deleteSelection, "", command),
        item(L("Select All"), StandardAction::selectAll, "a", command),
    };
}

std::shared_ptr<HostMenu> MenuMirror::defaultMenu()
{
    auto menu = std::make_shared<HostMenu>();
    // Must stay first: addAppMenuItems inserts into the front menu's submenu.
    menu->items.push_back(menuItem("Ambrel", {
                                                 item(L("Hide Ambrel"), StandardAction::hide, "h", command),
                                                 item(L("Hide Others"), StandardAction::hideOthers, "h",
                                                      KeyModifiers {true, true, false, false}),
                                                 HostMenuItem::makeSeparator(),
                                                 item(L("Quit Ambrel"), StandardAction::quit, "q", command),
                                             }));
    menu->items.push_back(menuItem(L("Edit"), editItems()));
    menu->items.push_back(menuItem(L("Window"), {
                                                    item(L("Minimize"), StandardAction::minimize, "m", command),
                                                    item(L("Close"), StandardAction::close, "w", command),
                                                }));
    return menu;
}

void MenuMirror::addAppMenuItems(const std::vector<HostMenuItem>& items)
{
    if (!originalMenu_ || originalMenu_->items.empty() || !originalMenu_->items.front().submenu)
        return;
    auto& appItems = originalMenu_->items.front().submenu->items;
    std::vector<HostMenuItem> added = items;
    added.push_back(HostMenuItem::makeSeparator());
    appItems.insert(appItems.begin(), added.begin(), added.end());
    // Set again only while the original shows, so the bar takes in the new items; a mirrored bar
    // keeps what it has.
    if (bar_->mainMenu() == originalMenu_)
        bar_->setMainMenu(originalMenu_);
}

void MenuMirror::addHelpMenu(const std::vector<HostMenuItem>& items)
{
    // Kept even without an original menu, since build appends these items to every mirrored bar.
    helpItems_ = items;
    if (!originalMenu_)
        return;
    originalMenu_->items.push_back(menuItem(L("Help"), items));
    if (bar_->mainMenu() == originalMenu_)
        bar_->setMainMenu(originalMenu_);
}

// MARK: Following the key window

void MenuMirror::keyWindowChanged()
{
    std::weak_ptr<Anchor> alive = anchor_;
    // Posting lets the change settle before the key window is read; the weak anchor stops the
    // callback if the mirror is gone by then.
    MainThread::post([this, alive] {
        if (!alive.expired())
            keyChanged(desktop_->keyWindow());
    });
}

std::function<void()> MenuMirror::keyWindowObserver()
{
    std::weak_ptr<Anchor> alive = anchor_;
    return [this, alive] {
        if (!alive.expired())
            keyWindowChanged();
    };
}

void MenuMirror::keyChanged(const HostWindow* key)
{
    std::optional<std::int32_t> pid;
    if (key && guest_->exists())
        pid = guest_->pid(key->guestWindowID());
    // No guest pid (no key window, a host window, or no session) brings back the original menu and
    // forgets the pid, so the same app is fetched again when it comes back.
    if (!pid) {
        currentPID_.reset();
        if (originalMenu_ && bar_->mainMenu() != originalMenu_)
            bar_->setMainMenu(originalMenu_);
        return;
    }
    // Same app as before: its mirrored menu stays and nothing is fetched.
    if (currentPID_ == pid)
        return;
    // The old app's menus come down before the fetch, so they never show for the new app while the
    // reply is out.
    if (bar_->mainMenu() != originalMenu_)
        bar_->setMainMenu(originalMenu_);
    currentPID_ = pid;
    refresh(*pid);
}

QCoro::Task<void> MenuMirror::refresh(std::int32_t pid)
{
    std::weak_ptr<Anchor> alive = anchor_;
    if (!guest_->exists())
        co_return;
    auto link = guest_->link();
    if (!link)
        co_return;
    ControlMessage reply;
    try {
        // Named first: g++ 12 destroys temporaries inside a co_await expression twice.
        auto call = request(link, ControlMessage::getMenu {pid}, std::chrono::ceil<std::chrono::milliseconds>(requestTimeout_), inFlight_);
        reply = co_await call;
    } catch (...) {
        co_return;
    }
    // Checked before any member is touched, as the mirror may have been destroyed during the wait.
    if (alive.expired())
        co_return;
    const auto* menu = reply.get<ControlMessage::menu>();
    if (!menu)
        co_return;
    // The key window moved on while the reply was out.
    if (currentPID_ != pid)
        co_return;
    Log::plain(fmt::format("mirrored the menu of pid {} ({} menus)", pid, menu->items.size()));
    // A fresh copy per fetch, since capped spends it as it walks.
    int budget = nodeBudget;
    bar_->setMainMenu(build(capped(menu->items, 0, budget), pid));
}

// MARK: Building

std::vector<MenuNode> MenuMirror::capped(const std::vector<MenuNode>& nodes, int depth, int& budget)
{
    std::vector<MenuNode> kept;
    // Depths 0 to deepestLevel are kept, five levels with deepestLevel 4; a node at level 4 keeps
    // no children.
    if (depth > deepestLevel || nodes.empty())
        return kept;
    for (const auto& node : nodes) {
        // Each node costs one before its children are visited, so with budget 3, menus A (children
        // a1, a2) and B keep A, a1 and a2 and drop B.
        if (budget < 1)
            break;
        --budget;
        MenuNode copy;
        // Cut by grapheme, not byte, so a title is never split inside a character.
        copy.title = std::string(Graphemes::prefix(node.title, titleCharacters));
        if (node.shortcut)
            copy.shortcut = std::string(Graphemes::prefix(*node.shortcut, shortcutCharacters));
        copy.path = node.path;
        copy.enabled = node.enabled;
        copy.checked = node.checked;
        copy.children = capped(node.children, depth + 1, budget);
        kept.push_back(std::move(copy));
    }
    return kept;
}

std::shared_ptr<HostMenu> MenuMirror::build(const std::vector<MenuNode>& nodes, std::int32_t pid) const
{
    auto main = std::make_shared<HostMenu>();
    for (const auto& node : nodes) {
        HostMenuItem top;
        top.title = node.title;
        // An empty top-level title still gets a menu, titled "App", while its item keeps the empty
        // title; autoEnablesItems false lets the guest's enabled states stand.
        top.submenu = std::make_shared<HostMenu>(HostMenu {node.title.empty() ? "App" : node.title, false, {}});
        fill(*top.submenu, node.children, pid);
        main->items.push_back(std::move(top));
    }
    // The help items come last in an "Ambrel" menu with autoEnablesItems true, like the host's own
    // menus.
    if (!helpItems_.empty()) {
        HostMenuItem help;
        help.title = "Ambrel";
        help.submenu = std::make_shared<HostMenu>(HostMenu {"Ambrel", true, helpItems_});
        main->items.push_back(std::move(help));
    }
    return main;
}

void MenuMirror::fill(HostMenu& menu, const std::vector<MenuNode>& nodes, std::int32_t pid) const
{
    for (const auto& node : nodes) {
        // A node with neither title nor children is the guest's separator.
        if (node.title.empty() && node.children.empty()) {
            menu.items.push_back(HostMenuItem::makeSeparator());
            continue;
        }
        HostMenuItem mirrored;
        mirrored.title = node.title;
        mirrored.enabled = node.enabled;
        mirrored.checked = node.checked;
        // Each item records its pid and path, so a press goes to the app and item it came from
        // even if the key window has changed since.
        mirrored.target = MenuTarget {pid, node.path};
        // Shown, never installed: the keys belong to the guest.
        if (node.shortcut)
            mirrored.toolTip = *node.shortcut;
        if (node.children.empty()) {
            std::weak_ptr<Anchor> alive = anchor_;
            // fill is const but the leaf action must call press; the weak anchor keeps the pointer
            // from being used after the mirror ends.
            auto* self = const_cast<MenuMirror*>(this);
            mirrored.action = [self, alive, title = node.title, target = *mirrored.target] {
                if (!alive.expired())
                    self->press(title, target);
            };
        } else {
            mirrored.submenu = std::make_shared<HostMenu>(HostMenu {node.title, false, {}});
            fill(*mirrored.submenu, node.children, pid);
        }
        menu.items.push_back(std::move(mirrored));
    }
}

// MARK: Pressing

void MenuMirror::press(std::string title, MenuTarget target)
{
    if (!guest_->exists())
        return;
    Log::plain(fmt::format("guest menu item {} {} chosen", title, menuPathText(target.path)));
    runPress(std::move(title), std::move(target));
}

QCoro::Task<void> MenuMirror::runPress(std::string title, MenuTarget target)
{
    std::weak_ptr<Anchor> alive = anchor_;
    std::optional<ControlMessage> outcome;
    if (auto link = guest_->link()) {
        try {
            auto call = request(link, ControlMessage::pressMenu {target.pid, target.path}, std::chrono::ceil<std::chrono::milliseconds>(requestTimeout_),
                               inFlight_);
            outcome = co_await call;
        } catch (...) {
        }
    }
    if (alive.expired())
        co_return;
    // Any reply but ok is logged as JSON, or "nil" when there was no link or the request failed;
    // the refresh still runs.
    if (!outcome || !outcome->is<ControlMessage::ok>())
        Log::plain(fmt::format("guest menu item {} {} not pressed: {}", title, menuPathText(target.path),
                               outcome ? writeJson(*outcome).dump() : std::string("nil")));
    // Refetching shows what the press changed, such as a checked item; refresh installs nothing if
    // the key window has moved to another pid.
    co_await refresh(target.pid);
}

} // namespace amb
