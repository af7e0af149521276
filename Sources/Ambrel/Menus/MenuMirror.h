#pragma once

#include "AmbCore/Wire/MenuNode.h"
#include "Ambrel/Menus/HostMenu.h"
#include "Ambrel/Menus/MenuGuest.h"
#include "Ambrel/Windows/HostWindow.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace amb {

// Fills the host's menu bar with the menus of the guest app whose stream window has the keyboard, and presses
// the chosen item in the guest; with any other key window the host's own menu shows. Main thread only.
class MenuMirror {
public:
    static constexpr int nodeBudget = 2000;
    static constexpr int deepestLevel = 4;
    static constexpr std::size_t titleCharacters = 200;
    static constexpr std::size_t shortcutCharacters = 16;

    // Builds the host's own menu and makes it the bar's.
    MenuMirror(std::shared_ptr<MenuGuest> guest, std::shared_ptr<HostMenuBar> bar,
               std::shared_ptr<HostDesktop> desktop,
               std::chrono::duration<double> requestTimeout = std::chrono::seconds(10));
    ~MenuMirror();
    MenuMirror(const MenuMirror&) = delete;
    MenuMirror& operator=(const MenuMirror&) = delete;

    // Puts host items at the top of the application menu, followed by a separator.
    void addAppMenuItems(const std::vector<HostMenuItem>& items);
    // Adds a Help menu with the items; copies of them end every mirrored menu bar.
    void addHelpMenu(const std::vector<HostMenuItem>& items);

    // The key window changed (or lost the keyboard): looks at it once the change has settled.
    void keyWindowChanged();
    // What the host's key-window notices call: `keyWindowChanged`, as long as the mirror lives (it holds the
    // mirror weakly, so a notice after the mirror's end does nothing).
    std::function<void()> keyWindowObserver();
    // Fetches and installs the menus of a guest app.
    QCoro::Task<void> refresh(std::int32_t pid);
    // The action of every mirrored leaf item.
    void press(std::string title, MenuTarget target);

    // Bounds a guest menu tree: five levels, `budget` nodes in pre-order, titles and shortcuts cut by
    // user-perceived characters.
    static std::vector<MenuNode> capped(const std::vector<MenuNode>& nodes, int depth, int& budget);
    std::shared_ptr<HostMenu> build(const std::vector<MenuNode>& nodes, std::int32_t pid) const;
    static std::shared_ptr<HostMenu> defaultMenu();
    static std::vector<HostMenuItem> editItems();

    const std::shared_ptr<HostMenu>& originalMenu() const { return originalMenu_; }
    // Fetches and presses still waiting for the agent.
    int requestsInFlight() const { return *inFlight_; }
    std::optional<std::int32_t> currentPID() const { return currentPID_; }

private:
    struct Anchor {};

    void keyChanged(const HostWindow* key);
    void fill(HostMenu& menu, const std::vector<MenuNode>& nodes, std::int32_t pid) const;
    QCoro::Task<void> runPress(std::string title, MenuTarget target);

    const std::shared_ptr<MenuGuest> guest_;
    const std::shared_ptr<HostMenuBar> bar_;
    const std::shared_ptr<HostDesktop> desktop_;
    const std::chrono::duration<double> requestTimeout_;
    std::shared_ptr<HostMenu> originalMenu_;
    std::optional<std::int32_t> currentPID_;
    std::vector<HostMenuItem> helpItems_;
    std::shared_ptr<Anchor> anchor_;
    // Shared with the requests, which may end after the mirror.
    std::shared_ptr<int> inFlight_ = std::make_shared<int>(0);
};

} // namespace amb
