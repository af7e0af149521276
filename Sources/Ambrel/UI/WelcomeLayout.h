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

// The sizes that differ between the full column and the compact one.
constexpr int spacing(bool compact) { return compact ? 12 : 20; }
constexpr int headlineSize(bool compact) { return compact ? 46 : 56; }
constexpr int featureSpacing(bool compact) { return compact ? 6 : 12; }
// Rounded to whole points.
constexpr int headlineLineHeight(int size) { return (102 * size + 50) / 100; }
constexpr int headlinePadding(int size) { return (12 * size + 50) / 100; }

// The least by which the full column is taller than the compact one: its six gaps between parts, its two
// headline lines and the padding below them, its two gaps between features. Its larger text only adds to it.
inline constexpr int fullOverCompact = 6 * (spacing(false) - spacing(true))
    + 2 * (headlineLineHeight(headlineSize(false)) - headlineLineHeight(headlineSize(true)))
    + headlinePadding(headlineSize(false)) - headlinePadding(headlineSize(true))
    + 2 * (featureSpacing(false) - featureSpacing(true));

// The first column whose height at `columnWidth` fits `available`, trying the full column, the compact one,
// the compact one without features, then the scrolling compact one. The compact column is measured first: where
// it leaves less than `fullOverCompact` free, the full one cannot fit and is never built to be measured.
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
