#pragma once

#include "Platform/Accessibility/AXElement.h"
#include "AmbAgent/MenuReader.h"

#include <functional>
#include <memory>

namespace amb {

// Reads and presses an app's menus through its accessibility tree. Reading and pressing find a menu's items
// by the same rule, so the index path of a read always names the item that a press reaches.
class TreeMenuReader : public MenuReader {
public:
    static constexpr int maxDepth = 4;
    static constexpr int maxItems = 2000;

    explicit TreeMenuReader(std::shared_ptr<AXTree> tree);

    std::vector<MenuNode> menuBar(std::int32_t pid, bool assumeEnabled) override;
    std::optional<bool> itemEnabled(std::int32_t pid, std::vector<std::int64_t> path) override;
    // Opens a disabled item's top-level menu once so the app can update it, closes it again, then polls every
    // 30 ms until the item is enabled or `timeout` has passed, and presses it; an item still disabled then is
    // not pressed.
    QCoro::Task<bool> pressWhenEnabled(std::int32_t pid, std::vector<std::int64_t> path,
                                       std::chrono::milliseconds timeout) override;

    // The element the index path names, or nothing.
    std::shared_ptr<AXElement> item(std::int32_t pid, const std::vector<std::int64_t>& path);
    bool press(std::int32_t pid, const std::vector<std::int64_t>& path);
    // The element whose children are the items a menu-bar entry or an item with a submenu shows: a menu itself
    // (as GTK has it), or else its first child that is a menu (as Qt has it).
    static std::shared_ptr<AXElement> popupOf(const std::shared_ptr<AXElement>& element);
    static std::vector<std::shared_ptr<AXElement>> itemsOf(const std::shared_ptr<AXElement>& element);

private:
    std::optional<MenuNode> node(const std::shared_ptr<AXElement>& element, std::vector<std::int64_t> path, int depth,
                                 int& budget, bool assumeEnabled);

    const std::shared_ptr<AXTree> tree_;
};

} // namespace amb
