/*
 * Picks the welcome column from measured heights, and sizes the hero picture from its space.
 */
#include "Ambrel/UI/WelcomeLayout.h"

#include <algorithm>

namespace amb::WelcomeLayout {

Column choose(int available, const std::function<int(const Column&)>& heightAt560)
{
    const Column full {false, true, false}, compact {true, true, false}, bare {true, false, false};
    const int compactHeight = heightAt560(compact);
    // The && stops the full column from being measured when the compact one plus the least
    // difference already overflows.
    if (compactHeight + fullOverCompact <= available && heightAt560(full) <= available)
        return full;
    if (compactHeight <= available)
        return compact;
    if (heightAt560(bare) <= available)
        return bare;
    // If no other column fits, the compact column with features is used inside a scroll view.
    return Column {true, true, true};
}

Hero hero(double width, double height)
{
    // Example: 400×500 gives min(340, 470, 360) = 340 and s ≈ 0.72.
    const double d = std::max(0.0, std::min({width - 60, 470.0, height - 140}));
    return Hero {d, d / 470};
}

} // namespace amb::WelcomeLayout
