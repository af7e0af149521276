/*
 * Gives a guest window its stacking layer from its window-manager type and state atoms. The types
 * are looked up in a fixed table. The first type found in the table decides, and desktop and dock
 * types drop the window altogether.
 */
#include "AmbCore/Model/WindowLayer.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace amb {
namespace {

// Table marker for types without a layer; of() turns it into nothing and never returns it.
constexpr std::int64_t leftOut = -1;

constexpr std::array<std::pair<std::string_view, std::int64_t>, 11> typeLayers {{
    {"_NET_WM_WINDOW_TYPE_NORMAL", WindowLayer::ordinary},
    {"_NET_WM_WINDOW_TYPE_DIALOG", WindowLayer::ordinary},
    {"_NET_WM_WINDOW_TYPE_UTILITY", WindowLayer::floating},
    {"_NET_WM_WINDOW_TYPE_TOOLBAR", WindowLayer::floating},
    {"_NET_WM_WINDOW_TYPE_NOTIFICATION", WindowLayer::notice},
    {"_NET_WM_WINDOW_TYPE_TOOLTIP", WindowLayer::notice},
    {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", WindowLayer::menu},
    {"_NET_WM_WINDOW_TYPE_POPUP_MENU", WindowLayer::menu},
    {"_NET_WM_WINDOW_TYPE_COMBO", WindowLayer::menu},
    {"_NET_WM_WINDOW_TYPE_DESKTOP", leftOut},
    {"_NET_WM_WINDOW_TYPE_DOCK", leftOut},
}};

} // namespace

std::optional<std::int64_t> WindowLayer::of(const std::vector<std::string>& types, const std::vector<std::string>& states)
{
    std::int64_t layer = ordinary;
    for (const auto& type : types) {
        // Unknown atoms are skipped, so a later, less preferred known type can still decide.
        const auto known = std::find_if(typeLayers.begin(), typeLayers.end(),
                                        [&](const auto& entry) { return entry.first == type; });
        if (known == typeLayers.end())
            continue;
        if (known->second == leftOut)
            return std::nullopt;
        layer = known->second;
        break;
    }
    const bool above = std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE") != states.end();
    // Only an ordinary layer is lifted. A normal window with "above" becomes 3, while a tooltip
    // with it stays at 25.
    if (above && layer == ordinary)
        layer = floating;
    return layer;
}

} // namespace amb
