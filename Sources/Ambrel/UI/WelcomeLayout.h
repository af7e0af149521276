#pragma once

#include <functional>

namespace amb {

// The welcome screen's geometry, apart from its widgets.
namespace WelcomeLayout {

inline constexpr int columnWidth = 560;

struct Column {
    bool compact = false;
    bool features = true;
    // The last resort: the compact column with features inside a scroll view.
    bool scrolls = false;
    bool operator==(const Column&) const = default;
};

// The first column whose height at `columnWidth` fits `available`, trying the full column, the compact one,
// the compact one without features, then the scrolling compact one.
Column choose(int available, const std::function<int(const Column&)>& heightAt560);

struct Hero {
    // The side of the circles and the height of the picture, never below 0.
    double d = 0;
    double s = 0;
    bool operator==(const Hero&) const = default;
};

// For a picture space of `width` × `height`.
Hero hero(double width, double height);

} // namespace WelcomeLayout
} // namespace amb
