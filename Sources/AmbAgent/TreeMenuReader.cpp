/*
 * Reads an app's menu bar through the accessibility tree into MenuNode trees and finds items again
 * by index path. Each path holds the index among the bar's children first, then at every deeper
 * level the index among the items of that element's menu popup. menuBar and node build the tree
 * under shared item and depth limits. item follows a path back to an element, and press,
 * itemEnabled and pressWhenEnabled act on it.
 */
#include "AmbAgent/TreeMenuReader.h"

#include "AmbAgent/MenuShortcut.h"
#include "AmbQtCore/SleepFor.h"

namespace amb {
namespace {

using namespace std::chrono_literals;

constexpr auto afterOpening = 150ms;
constexpr auto afterCancelling = 100ms;
constexpr auto pollInterval = 30ms;

// A negative or too-large index gives null rather than throwing.
std::shared_ptr<AXElement> at(const std::vector<std::shared_ptr<AXElement>>& elements, std::int64_t index)
{
    if (index < 0 || index >= static_cast<std::int64_t>(elements.size()))
        return nullptr;
    return elements[static_cast<size_t>(index)];
}

} // namespace

TreeMenuReader::TreeMenuReader(std::shared_ptr<AXTree> tree) : tree_(std::move(tree)) {}

// An element that is itself a menu is its own popup; otherwise its first menu child is used.
std::shared_ptr<AXElement> TreeMenuReader::popupOf(const std::shared_ptr<AXElement>& element)
{
    if (element->role() == AXRole::menu)
        return element;
    for (const auto& child : element->children())
        if (child && child->role() == AXRole::menu)
            return child;
    return nullptr;
}

std::vector<std::shared_ptr<AXElement>> TreeMenuReader::itemsOf(const std::shared_ptr<AXElement>& element)
{
    const auto popup = popupOf(element);
    return popup ? popup->children() : std::vector<std::shared_ptr<AXElement>> {};
}

std::vector<MenuNode> TreeMenuReader::menuBar(std::int32_t pid, bool assumeEnabled)
{
    std::vector<MenuNode> menus;
    const auto bar = tree_->menuBar(pid);
    if (!bar)
        return menus;
    // One budget is shared by the whole bar, so a long early menu can leave later menus cut short
    // or missing.
    int budget = maxItems;
    const auto children = bar->children();
    // Null children are skipped but still take their index, so paths keep matching what item looks
    // up.
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i])
            if (auto built = node(children[i], {static_cast<std::int64_t>(i)}, 0, budget, assumeEnabled))
                menus.push_back(std::move(*built));
    return menus;
}

std::optional<MenuNode> TreeMenuReader::node(const std::shared_ptr<AXElement>& element, std::vector<std::int64_t> path,
                                             int depth, int& budget, bool assumeEnabled)
{
    // Each node uses one unit of budget before its children are read, so the parent counts against
    // the limit too.
    if (budget < 1)
        return std::nullopt;
    budget -= 1;
    MenuNode node;
    node.title = element->title().value_or("");
    // An item whose enabled state cannot be read is taken as enabled.
    node.enabled = assumeEnabled || element->enabled().value_or(true);
    node.checked = element->checked().value_or(false);
    if (const auto binding = element->keyBinding())
        if (const auto shortcut = MenuShortcut::parse(*binding, node.title))
            node.shortcut = MenuShortcut::text(shortcut->key, shortcut->modifiers);
    if (depth < maxDepth) {
        const auto items = itemsOf(element);
        for (size_t j = 0; j < items.size() && budget >= 1; ++j) {
            if (!items[j])
                continue;
            auto childPath = path;
            childPath.push_back(static_cast<std::int64_t>(j));
            // Example: the path {2,0,3} is the bar's child 2, item 0 of its popup, then item 3 of
            // that item's popup.
            if (auto child = this->node(items[j], std::move(childPath), depth + 1, budget, assumeEnabled))
                node.children.push_back(std::move(*child));
        }
    }
    node.path = std::move(path);
    return node;
}

std::shared_ptr<AXElement> TreeMenuReader::item(std::int32_t pid, const std::vector<std::int64_t>& path)
{
    if (path.empty())
        return nullptr;
    const auto bar = tree_->menuBar(pid);
    if (!bar)
        return nullptr;
    // The bar's own children are indexed directly; deeper levels go through the popup of the
    // element.
    auto current = at(bar->children(), path[0]);
    for (size_t k = 1; current && k < path.size(); ++k)
        current = at(itemsOf(current), path[k]);
    return current;
}

bool TreeMenuReader::press(std::int32_t pid, const std::vector<std::int64_t>& path)
{
    const auto element = item(pid, path);
    return element && element->press();
}

std::optional<bool> TreeMenuReader::itemEnabled(std::int32_t pid, std::vector<std::int64_t> path)
{
    const auto element = item(pid, path);
    return element ? element->enabled() : std::nullopt;
}

QCoro::Task<bool> TreeMenuReader::pressWhenEnabled(std::int32_t pid, std::vector<std::int64_t> path,
                                                   std::chrono::milliseconds timeout)
{
    const auto disabled = [&] {
        const auto element = item(pid, path);
        // Only an explicit false counts as disabled. A missing item or an unreadable state ends
        // the wait at once.
        return element && element->enabled() == false;
    };
    // A nested disabled item gets its top menu opened and then cancelled once, with short pauses,
    // before polling starts.
    if (disabled() && path.size() >= 2) {
        if (const auto top = item(pid, {path[0]}); top && top->press()) {
            co_await sleepFor(afterOpening);
            if (const auto popup = popupOf(top))
                popup->cancel();
            co_await sleepFor(afterCancelling);
        }
    }
    // The deadline starts after that step, so the two pauses of 150 and 100 ms are not counted in
    // the timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && disabled())
        co_await sleepFor(pollInterval);
    // An item still disabled is not pressed: a toolkit may take the press of a disabled item and do nothing.
    const auto element = item(pid, path);
    co_return element && element->enabled() != false && element->press();
}

} // namespace amb
