#include "AmbStream/Codec/PixelBuffers.h"
#include "AmbStream/Codec/YuvConversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace amb {
namespace {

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
                p[3] = 255;
            }
        const int chromaWidth = (c.width + 1) / 2, chromaHeight = (c.height + 1) / 2;
        std::vector<std::uint8_t> y(std::size_t(c.width * c.height)), u(std::size_t(chromaWidth * chromaHeight)),
            v(u.size());
        convertBgraToYuv420(*picture, {y.data(), c.width, u.data(), chromaWidth, v.data(), chromaWidth});
        EXPECT_EQ(y, c.y) << c.name;
        EXPECT_EQ(u, c.u) << c.name;
        EXPECT_EQ(v, c.v) << c.name;
    }
}

} // namespace
} // namespace amb
