/*
 * Checks WindowLayer::of against a table of window type lists and state lists, each paired with
 * the layer it should give or with no layer at all.
 */
#include "AmbCore/Model/WindowLayer.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

struct LayerCase {
    std::vector<std::string> types;
    std::vector<std::string> states;
    // Empty when the window gets no layer, as the desktop and dock rows expect.
    std::optional<std::int64_t> layer;
};

TEST(WindowLayer, TypesAndStatesGiveTheLayersWindowsAreComparedBy)
{
    const std::string t = "_NET_WM_WINDOW_TYPE_";
    const std::string above = "_NET_WM_STATE_ABOVE";
    // The above state raises a window to at least 3 but never lowers one already higher, and the
    // first known type in the list decides, so DIALOG before DOCK gives 0.
    const std::vector<LayerCase> cases = {
        {{}, {}, 0},
        {{t + "NORMAL"}, {}, 0},
        {{t + "DIALOG"}, {}, 0},
        {{t + "UTILITY"}, {}, 3},
        {{t + "TOOLBAR"}, {}, 3},
        {{t + "NORMAL"}, {above}, 3},
        {{}, {"_NET_WM_STATE_HIDDEN", above}, 3},
        {{t + "NOTIFICATION"}, {}, 25},
        {{t + "TOOLTIP"}, {above}, 25},
        {{t + "DROPDOWN_MENU"}, {}, 101},
        {{t + "POPUP_MENU"}, {above}, 101},
        {{t + "COMBO"}, {}, 101},
        {{t + "DESKTOP"}, {}, std::nullopt},
        {{t + "DOCK"}, {above}, std::nullopt},
        // An unknown type falls through to the next one the window names, as window managers read the list.
        {{"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", t + "POPUP_MENU"}, {}, 101},
        {{"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"}, {}, 0},
        {{t + "DIALOG", t + "DOCK"}, {}, 0},
    };
    for (const auto& c : cases) {
        // Puts the row's type and state lists into any failure message, since every row runs
        // inside one test.
        SCOPED_TRACE(testing::PrintToString(c.types) + " " + testing::PrintToString(c.states));
        EXPECT_EQ(WindowLayer::of(c.types, c.states), c.layer);
    }
}

} // namespace
} // namespace amb
