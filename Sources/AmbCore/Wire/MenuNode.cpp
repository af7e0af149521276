/*
 * Formats menu index paths for logs and converts menu trees to and from JSON, recursing through
 * each node's children.
 */
#include "AmbCore/Wire/MenuNode.h"

#include <fmt/ranges.h>

namespace amb {

std::string menuPathText(const std::vector<std::int64_t>& path)
{
    // An empty path prints as [].
    return fmt::format("[{}]", fmt::join(path, ", "));
}

nlohmann::json writeJson(const MenuNode& node)
{
    return JsonObjectOut()
        .set("title", node.title)
        .set("path", node.path)
        .set("enabled", node.enabled)
        .set("checked", node.checked)
        .set("shortcut", node.shortcut)
        .set("children", node.children)
        .take();
}

void readJson(const JsonIn& in, MenuNode& node)
{
    node.title = in.required<std::string>("title");
    node.path = in.required<std::vector<std::int64_t>>("path");
    node.enabled = in.required<bool>("enabled");
    node.checked = in.required<bool>("checked");
    node.shortcut = in.optional<std::string>("shortcut");
    // Children decode through this same function, one call per nesting level; only shortcut may be
    // absent, so a leaf still needs an empty children array.
    node.children = in.required<std::vector<MenuNode>>("children");
}

} // namespace amb
