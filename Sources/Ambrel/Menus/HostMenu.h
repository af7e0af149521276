#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// The host's own menu actions that act on whatever has the keyboard.
enum class StandardAction { hide, hideOthers, quit, undo, redo, cut, copy, paste, deleteSelection, selectAll,
                            minimize, close };

// Key-equivalent modifiers: command is the host's primary modifier.
struct KeyModifiers {
    bool command = false;
    bool option = false;
    bool shift = false;
    bool control = false;
    bool operator==(const KeyModifiers&) const = default;
};

// Which guest menu item a mirrored item stands for.
struct MenuTarget {
    std::int32_t pid = 0;
    std::vector<std::int64_t> path;
    bool operator==(const MenuTarget&) const = default;
};

struct HostMenu;

// One item of a host menu, as a value; the menu bar turns it into its own items.
struct HostMenuItem {
    bool separator = false;
    std::string title;
    std::optional<StandardAction> standard;
    // The key equivalent ("" for none) and its modifiers.
    std::string key;
    KeyModifiers modifiers;
    bool enabled = true;
    bool checked = false;
    std::string toolTip;
    // What choosing the item does, when it is not a standard action; none for a submenu's item.
    std::function<void()> action;
    std::optional<MenuTarget> target;
    std::shared_ptr<HostMenu> submenu;

    static HostMenuItem makeSeparator()
    {
        HostMenuItem item;
        item.separator = true;
        return item;
    }
};

struct HostMenu {
    std::string title;
    // False for mirrored menus: their items are enabled exactly as the guest says.
    bool autoEnablesItems = true;
    std::vector<HostMenuItem> items;
};

// The application's one menu bar. Main thread only.
class HostMenuBar {
public:
    virtual ~HostMenuBar() = default;
    // The menu whose top-level items are the bar's menus.
    virtual void setMainMenu(std::shared_ptr<HostMenu> menu) = 0;
    virtual std::shared_ptr<HostMenu> mainMenu() const = 0;
};

} // namespace amb
