#pragma once

#include "AmbCore/Wire/GuestWindow.h"

#include <cstdint>

namespace amb {

// A layered guest window that may stand on its own as an app's window: a panel between the ordinary windows and
// the notices (layers 1–24, see `WindowLayer`) of at least 50 × 30 points. Other layered windows — menus, tool
// tips, notices, slivers — only ever hang off another window of their app.
namespace StandalonePanel {

inline constexpr std::int64_t lowestLayer = 1;
inline constexpr std::int64_t highestLayer = 24;
inline constexpr double minWidth = 50;
inline constexpr double minHeight = 30;

inline bool isPanelLayer(std::int64_t layer)
{
    return layer >= lowestLayer && layer <= highestLayer;
}

inline bool canStandAlone(const GuestWindow& window)
{
    return isPanelLayer(window.layer) && window.frame.width >= minWidth && window.frame.height >= minHeight;
}

} // namespace StandalonePanel
} // namespace amb
