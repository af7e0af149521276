/*
 * Runs table-driven checks on ControlGeometry's pure functions: the slab offset and press depth of
 * a primary button, the fill width, mascot position and percent of a progress bar, and the icon
 * shadow offset for a given size. Pressed can be a bool or a fraction of the press animation,
 * where 0.5 gives values midway between rest and pressed.
 */
#include "Ambrel/UI/Theme/ControlGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace amb {
namespace {

TEST(ControlGeometryTest, PrimarySlabSitsUnderTheFaceUnlessDisabled)
{
    struct Case {
        AxButtonSize size;
        bool pressed, enabled;
        // nullopt means no slab is drawn; both disabled rows expect it, pressed or not.
        std::optional<double> slab;
        double depth;
    };
    const std::vector<Case> cases{
        {AxButtonSize::wide, false, true, 3, 0},
        {AxButtonSize::regular, false, true, 4, 0},
        {AxButtonSize::large, false, true, 4, 0},
        {AxButtonSize::small, false, true, 4, 0},
        {AxButtonSize::mini, false, true, 4, 0},
        {AxButtonSize::wide, true, true, 1, 3},
        {AxButtonSize::regular, true, true, 1, 3},
        {AxButtonSize::regular, false, false, std::nullopt, 0},
        {AxButtonSize::wide, true, false, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        // Streaming the size and pressed flag tells apart failing rows that share a step.
        EXPECT_EQ(ControlGeometry::slabOffset(c.size, c.pressed, c.enabled), c.slab) << int(c.size) << c.pressed;
        EXPECT_EQ(ControlGeometry::pressDepth(c.pressed, c.enabled), c.depth);
    }
    // Halfway through the press animation the face and the slab are halfway.
    EXPECT_EQ(ControlGeometry::pressDepth(0.5, true), 1.5);
    // Traced from the table: a regular slab goes from 4 to 1, so halfway is 2.5; a wide one goes
    // from 3 to 1, giving 2.0; the depth goes from 0 to 3, giving 1.5.
    EXPECT_EQ(ControlGeometry::slabOffset(AxButtonSize::regular, 0.5, true), 2.5);
    EXPECT_EQ(ControlGeometry::slabOffset(AxButtonSize::wide, 0.5, true), 2.0);
}

TEST(ControlGeometryTest, ProgressFillAndMascotStayOnTheBar)
{
    struct Case {
        double fraction, width;
        double fill, mascot;
        int percent;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A tiny fraction still gets an 18-pixel fill. NaN and negative fractions clamp to zero, and
    // anything over 1 clamps to the full width. The mascot x peaks at 256 on a 300-wide bar and
    // stays 0 on a 30-wide one. 0.005 rounds to 1 percent, while 0.001 rounds to 0.
    const std::vector<Case> cases{
        {0, 300, 0, 0, 0},        {0.001, 300, 18, 0, 0},  {1, 300, 300, 256, 100},
        {0.5, 300, 150, 128, 50}, {0.005, 300, 18, 0, 1},  {nan, 300, 0, 0, 0},
        {-0.5, 300, 0, 0, 0},     {7, 300, 300, 256, 100}, {1, 30, 30, 0, 100},
    };
    for (const Case& c : cases) {
        const auto layout = ControlGeometry::progress(c.fraction, c.width);
        EXPECT_DOUBLE_EQ(layout.fillWidth, c.fill) << c.fraction << " on " << c.width;
        EXPECT_DOUBLE_EQ(layout.mascotX, c.mascot) << c.fraction << " on " << c.width;
        EXPECT_EQ(layout.percent, c.percent) << c.fraction;
    }
}

TEST(ControlGeometryTest, IconShadowGrowsAt48)
{
    // 47 and 48 pin the boundary at which the offset steps from 2 to 3.
    for (const auto& [size, offset] : std::vector<std::pair<double, int>>{{16, 2}, {47, 2}, {48, 3}, {128, 3}})
        EXPECT_EQ(ControlGeometry::iconShadowOffset(size), offset) << size;
}

} // namespace
} // namespace amb
