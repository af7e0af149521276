#include "Ambrel/UI/WelcomeLayout.h"

#include <algorithm>

namespace amb::WelcomeLayout {

Column choose(int available, const std::function<int(const Column&)>& heightAt560)
{
    for (const Column column : {Column {false, true, false}, Column {true, true, false}, Column {true, false, false}})
        if (heightAt560(column) <= available)
            return column;
    return Column {true, true, true};
}

Hero hero(double width, double height)
{
    const double d = std::max(0.0, std::min({width - 60, 470.0, height - 140}));
    return Hero {d, d / 470};
}

} // namespace amb::WelcomeLayout
