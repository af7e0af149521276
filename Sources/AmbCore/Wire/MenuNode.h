#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// One item of a guest app's menu bar; `path` is its index path from the menu bar down. Decoded trees are
// bounded in depth by the JSON parser's nesting limit.
struct MenuNode {
    std::string title;
    std::vector<std::int64_t> path;
    bool enabled = true;
    bool checked = false;
    std::optional<std::string> shortcut;
    std::vector<MenuNode> children;

    bool operator==(const MenuNode&) const = default;
};

// A menu item's index path as logs write it: "[0, 2, 1]".
std::string menuPathText(const std::vector<std::int64_t>& path);

nlohmann::json writeJson(const MenuNode& node);
void readJson(const JsonIn& in, MenuNode& node);

} // namespace amb
