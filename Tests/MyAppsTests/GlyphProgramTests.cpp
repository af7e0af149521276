/*
 * Runs the program's glyph-rendering mode with no display and checks the PNG files it writes. The
 * glyph is written at one and two times scale and must hold only transparent or opaque-black
 * pixels, with known spots inside and outside the shape. An enlarged preview must show the 1x
 * glyph as 8 × 8 blocks over a light and a dark panel. Two more tests cover a second run
 * overwriting the files and a folder that cannot be made ending the run with exit code 1.
 */
#include "Ambrel/UI/MenuBarGlyph.h"

#include "Support/AppFixtures.h"
#include "Support/RunProgram.h"
#include "Support/TempFolder.h"

#include <QImage>

#include <gtest/gtest.h>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

// The program with no display at all, as a build machine runs it.
ProgramResult renderGlyph(const TempFolder& home, const fs::path& folder)
{
    // Only HOME and PATH are passed, and home is also given as the last argument; the first test
    // expects its relative folder "made/on/demand" to end up under home.
    return runProgram(AMB_AMBREL, {"--ui-render-glyph", folder.string()},
                      {{"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}}, home.path());
}

QImage png(const fs::path& file)
{
    QImage image;
    EXPECT_TRUE(image.load(QString::fromStdString(file.string()), "PNG")) << file;
    // Converting to ARGB32 lets pixelColor give comparable colours whatever format the file
    // decoded to.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A pixel of the 20 × 18 canvas (origin bottom left) at `scale`.
QColor at(const QImage& image, double x, double y, int scale)
{
    // Flips y so that canvas y 0 is the bottom row; at scale 2 the point (0.2, 0.2) gives column
    // int(0.4) = 0 and row 36 − 1 − 0 = 35.
    return image.pixelColor(int(x * scale), image.height() - 1 - int(y * scale));
}

TEST(GlyphProgramTest, WritesTheGlyphAndItsEnlargedPreview)
{
    TempFolder home;
    const fs::path folder = home / "made/on/demand";
    const auto run = renderGlyph(home, "made/on/demand");
    ASSERT_EQ(run.exitCode, 0) << run.err;

    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const QImage glyph = png(folder / (scale == 1 ? "menubar-glyph@1x.png" : "menubar-glyph@2x.png"));
        ASSERT_EQ(glyph.size(), QSize(20 * scale, 18 * scale));
        EXPECT_EQ(at(glyph, 0.2, 0.2, scale).alpha(), 0) << "outside the head";
        EXPECT_EQ(at(glyph, 10.1, 10.1, scale).alpha(), 0) << "the eye";
        EXPECT_EQ(at(glyph, 5.2, 5.2, scale), QColor(0, 0, 0, 255)) << "the head";
        EXPECT_EQ(at(glyph, 16.2, 7.6, scale), QColor(0, 0, 0, 255)) << "the beak";
        EXPECT_EQ(at(glyph, 7.2, 15.2, scale), QColor(0, 0, 0, 255)) << "the middle feather";
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < glyph.width(); ++x) {
                const QColor pixel = glyph.pixelColor(x, y);
                ASSERT_TRUE(pixel.alpha() == 0 || (pixel.red() == 0 && pixel.green() == 0 && pixel.blue() == 0))
                    << x << "," << y;
            }
    }

    const QImage single = png(folder / "menubar-glyph@1x.png");
    const QImage enlarged = png(folder / "menubar-glyph@1x-enlarged.png");
    // 336 is two 160-pixel panels (20 × 8) with a 16-pixel transparent gap between them; 144 is 18
    // × 8.
    ASSERT_EQ(enlarged.size(), QSize(336, 144));
    // After rounding 234.6 and 40.8, light is 235 and dark is 41.
    const int light = qRound(0.92 * 255);
    const int dark = qRound(0.16 * 255);
    EXPECT_NEAR(enlarged.pixelColor(0, 0).red(), light, 1);
    EXPECT_NEAR(enlarged.pixelColor(335, 143).red(), dark, 1);
    for (int y = 0; y < 144; ++y)
        for (int x = 160; x < 176; ++x)
            ASSERT_EQ(enlarged.pixelColor(x, y).alpha(), 0) << "the gap at " << x << "," << y;
    // Every glyph pixel is one hard 8 × 8 block: black over the light panel, white over the dark one.
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 160; ++x) {
            const QColor source = single.pixelColor(x / 8, y / 8);
            const double a = source.alphaF();
            const QColor left = enlarged.pixelColor(x, y);
            const QColor right = enlarged.pixelColor(176 + x, y);
            // With a = 1 the left panel's red is 0 and the right's is 255; with a = 0 they stay at
            // the panel colours 235 and 41.
            ASSERT_NEAR(left.red(), light * (1 - a), 2) << x << "," << y;
            ASSERT_NEAR(right.red(), dark + (255 - dark) * a, 2) << x << "," << y;
            ASSERT_EQ(left.alpha(), 255);
            ASSERT_EQ(right.alpha(), 255);
        }
}

TEST(GlyphProgramTest, ASecondRunReplacesTheFiles)
{
    TempFolder home;
    ASSERT_EQ(renderGlyph(home, home / "glyphs").exitCode, 0);
    // Replacing the 2x file with text means only a fresh write by the second run can leave a
    // loadable 40 × 36 PNG.
    writeFile(home / "glyphs/menubar-glyph@2x.png", "not a picture");
    ASSERT_EQ(renderGlyph(home, home / "glyphs").exitCode, 0);
    EXPECT_EQ(png(home / "glyphs/menubar-glyph@2x.png").size(), QSize(40, 36));
}

TEST(GlyphProgramTest, AFolderThatCannotBeMadeExitsWithOne)
{
    TempFolder home;
    // "plain" is a regular file, so no folder can be created beneath it.
    writeFile(home / "plain", "a regular file");
    const auto run = renderGlyph(home, home / "plain/glyphs");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(fs::exists(home / "plain/glyphs"));
}

} // namespace
} // namespace amb::test
