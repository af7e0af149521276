/*
 * Tests CaptureSize::compute, which turns a size in points, a backing scale and an extra scale
 * into an even pixel size of at least 2 and the pixels per point used, within a macroblock budget.
 * A backing of 0, a negative or an infinite one counts as 1, and so does a NaN scale.
 */
#include "AmbStream/Capture/CaptureSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using amb::CaptureSize;

TEST(CaptureSize, LimitsAndRounding)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double w, h, backing, scale;
        int width, height;
        double ppp;
    };
    // For example 2560×1440 at backing 2 would be 5120×2880; it drops to 1.6 pixels per point,
    // giving 4096×2304.
    const Case cases[] = {
        {800, 600, 2, 1, 1600, 1200, 2.0},
        {1920, 1080, 2, 1, 3840, 2160, 2.0},
        {2560, 1440, 2, 1, 4096, 2304, 1.6},
        {3000, 2000, 2, 1, 3740, 2494, 1.2467},
        {5000, 10, 2, 1, 4096, 10, 0.8192},
        {100, 100, 1, 3, 200, 200, 2.0},
        {100, 100, 1, 0.05, 10, 10, 0.1},
        {100, 100, 1, nan, 100, 100, 1.0},
        {100, 100, 0, 1, 100, 100, 1.0},
        {100, 100, -2, 1, 100, 100, 1.0},
        {100, 100, inf, 1, 100, 100, 1.0},
        {100, 100, 8, 1, 400, 400, 4.0},
        {0, 0, 1, 1, 2, 2, 1.0},
        {0.5, nan, 2, 1, 2, 2, 2.0},
        {641, 401, 1, 1, 642, 402, 1.0},
    };
    for (const Case& c : cases) {
        const auto size = CaptureSize::compute(c.w, c.h, c.backing, c.scale);
        EXPECT_EQ(size.width, c.width) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.height) << c.w << "x" << c.h;
        EXPECT_NEAR(size.pixelsPerPoint, c.ppp, 1e-4) << c.w << "x" << c.h;
        // Every result must fit maxMacroblocks, counting 16-pixel blocks rounded up on each side.
        EXPECT_LE(std::ceil(size.width / 16.0) * std::ceil(size.height / 16.0), CaptureSize::maxMacroblocks + 0.0);
    }
}
