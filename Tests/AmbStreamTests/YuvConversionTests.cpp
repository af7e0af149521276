/*
 * Checks convertBgraToYuv420, which fills a full-size Y plane plus U and V planes of half the
 * width and height, rounded up, from a picture of 4 bytes per pixel in blue, green, red, alpha
 * order. The first test compares small pictures with fixed expected values. The second fills wide
 * pictures with seeded random bytes and recomputes every sample from integer formulas, so the
 * vectorised path and the per-pixel path must both match them exactly.
 */
#include "AmbStream/Codec/PixelBuffers.h"
#include "AmbStream/Codec/YuvConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace amb {
namespace {

// The fields follow the byte order the picture stores: blue, green, red.
struct Colour {
    std::uint8_t b, g, r;
};

// Each chroma sample is the mean of the pixels it covers; an odd last row or column counts alone.
TEST(YuvConversion, AveragesChromaOverEachBlock)
{
    const Colour red {0, 0, 255}, blue {255, 0, 0}, white {255, 255, 255}, black {0, 0, 0};
    struct Case {
        const char* name;
        int width, height;
        std::vector<Colour> pixels; // row by row
        std::vector<std::uint8_t> y, u, v;
    };
    // Worked example for a block of two red and two blue pixels: r = b = 510 and g = 0. U is ((112
    // − 38)·510 + 512) >> 10 = 37, plus 128 gives 165. V is ((112 − 18)·510 + 512) >> 10 = 47,
    // plus 128 gives 175.
    const Case cases[] = {
        {"white", 2, 2, {white, white, white, white}, {235, 235, 235, 235}, {128}, {128}},
        {"black", 2, 2, {black, black, black, black}, {16, 16, 16, 16}, {128}, {128}},
        {"red and blue columns", 2, 2, {red, blue, red, blue}, {82, 41, 82, 41}, {165}, {175}},
        {"red and blue rows", 2, 2, {red, red, blue, blue}, {82, 82, 41, 41}, {165}, {175}},
        {"odd size", 3, 3, {red, blue, red, red, blue, red, red, blue, red}, {82, 41, 82, 82, 41, 82, 82, 41, 82},
         {165, 90, 165, 90}, {175, 240, 175, 240}},
    };
    for (const auto& c : cases) {
        auto picture = PixelBuffers::make(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const Colour colour = c.pixels[std::size_t(y * c.width + x)];
                std::uint8_t* p = picture->row(y) + 4 * x;
                p[0] = colour.b;
                p[1] = colour.g;
                p[2] = colour.r;
                // Alpha is set to opaque, although the formulas in the next test show it plays no
                // part.
                p[3] = 255;
            }
        // Rounding up means width 3 gives 2 chroma columns, the second covering only column 2. In
        // the odd case that column is all red, so U is ((−38·1020 + 512) >> 10) + 128 = −38 + 128
        // = 90.
        const int chromaWidth = (c.width + 1) / 2, chromaHeight = (c.height + 1) / 2;
        std::vector<std::uint8_t> y(std::size_t(c.width * c.height)), u(std::size_t(chromaWidth * chromaHeight)),
            v(u.size());
        // Each plane's row length equals its width, so the vectors hold the planes without
        // padding.
        convertBgraToYuv420(*picture, {y.data(), c.width, u.data(), chromaWidth, v.data(), chromaWidth});
        EXPECT_EQ(y, c.y) << c.name;
        EXPECT_EQ(u, c.u) << c.name;
        EXPECT_EQ(v, c.v) << c.name;
    }
}

// Wide pictures take the vectorised path for all but their last columns: every size must give exactly the
// values of the formulas, block by block.
TEST(YuvConversion, WidePicturesMatchTheFormulas)
{
    // Reference luma; for example, pure red gives ((66·255 + 128) >> 8) + 16 = 66 + 16 = 82.
    const auto luma = [](const std::uint8_t* p) { return ((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16; };
    // A fixed seed means a failing size reproduces with the same pixels.
    std::mt19937 random(7);
    // A mix of widths that are and are not multiples of 8 and 16, odd widths and heights, and a
    // height of 1.
    const std::pair<int, int> sizes[] = {{8, 2}, {16, 1}, {17, 3}, {38, 5}, {64, 4}, {1281, 2}};
    for (const auto& [width, height] : sizes) {
        auto picture = PixelBuffers::make(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 4 * width; ++x)
                picture->row(y)[x] = std::uint8_t(random());
        const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
        std::vector<std::uint8_t> yPlane(std::size_t(width * height)), u(std::size_t(chromaWidth * chromaHeight)),
            v(u.size());
        convertBgraToYuv420(*picture, {yPlane.data(), width, u.data(), chromaWidth, v.data(), chromaWidth});
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(yPlane[std::size_t(y * width + x)], luma(picture->row(y) + 4 * x))
                    << width << "x" << height << " at " << x << "," << y;
        for (int cy = 0; cy < chromaHeight; ++cy)
            for (int cx = 0; cx < chromaWidth; ++cx) {
                int r = 0, g = 0, b = 0;
                for (const int dy : {0, 1})
                    for (const int dx : {0, 1}) {
                        // Coordinates past the edge are clamped, so an odd last row or column
                        // fills its block by repeating its own pixels. The sum of four samples
                        // then shifts by 10, which divides by 4 and by 256.
                        const std::uint8_t* p = picture->row(std::min(2 * cy + dy, height - 1)) +
                                                4 * std::min(2 * cx + dx, width - 1);
                        b += p[0];
                        g += p[1];
                        r += p[2];
                    }
                const std::size_t at = std::size_t(cy * chromaWidth + cx);
                ASSERT_EQ(u[at], ((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128) << width << "x" << height;
                ASSERT_EQ(v[at], ((112 * r - 94 * g - 18 * b + 512) >> 10) + 128) << width << "x" << height;
            }
    }
}

} // namespace
} // namespace amb
