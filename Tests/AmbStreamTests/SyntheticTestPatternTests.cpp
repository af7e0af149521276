/*
 * Tests the synthetic test pattern and the probe that reads it back. The pattern is 640 × 400
 * times the scale and draws counter cells in black and white, a square that is white while key 122
 * is down, and a grey bar that moves from frame to frame. Each nextFrame increments the counter
 * and reports the sequence number of the last input that affected the pattern. TestPatternProbe
 * decodes the counter and the square at a given scale and vertical offset, and gives nullopt when
 * a buffer is too small or in another pixel format.
 */
#include "AmbStream/Capture/SyntheticTestPattern.h"
#include "AmbStream/Capture/TestPatternProbe.h"
#include "AmbStream/Codec/PixelBuffers.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

InputEvent key(InputEvent::Kind kind, std::uint16_t code, std::uint32_t sequence)
{
    InputEvent event;
    event.kind = kind;
    event.keyCode = code;
    event.sequence = sequence;
    return event;
}

// Reads the green channel only: the pattern draws greys, so any one channel gives the shade.
std::uint8_t grey(const PixelBuffer& buffer, int x, int y)
{
    return PixelBuffers::pixel(buffer, x, y)->g;
}

TEST(SyntheticTestPattern, SizeFollowsScale)
{
    // The size is 640 × 400 times the scale, for example 1.5 gives 960 × 600.
    for (const auto& [scale, w, h] : {std::tuple{1.0, 640, 400}, {2.0, 1280, 800}, {0.5, 320, 200}, {1.5, 960, 600}}) {
        SyntheticTestPattern pattern(scale);
        const auto frame = pattern.nextFrame();
        EXPECT_EQ(frame.buffer->width(), w) << scale;
        EXPECT_EQ(frame.buffer->height(), h) << scale;
    }
}

TEST(SyntheticTestPattern, DrawsCounterSquareAndBar)
{
    SyntheticTestPattern pattern(1);
    const auto first = pattern.nextFrame();
    EXPECT_EQ(first.counter, 1u);
    const PixelBuffer& image = *first.buffer;
    // Counter 1 has only bit 0 set, so cell 0 (x 40 to 55, row 140 onwards) is white and cell 1 (x
    // 56 to 71) is black.
    EXPECT_EQ(grey(image, 45, 145), 0xFF);  // cell 0 white
    EXPECT_EQ(grey(image, 61, 145), 0x00);  // cell 1 black
    EXPECT_EQ(grey(image, 60, 60), 0x00);   // square black
    // In frame 1 the bar covers x 10 to 25, which is 16 pixels wide. x 9 and x 26 show the 0x30
    // background.
    EXPECT_EQ(grey(image, 10, 300), 0x80);  // bar starts at 640 / 60
    EXPECT_EQ(grey(image, 9, 300), 0x30);
    EXPECT_EQ(grey(image, 26, 300), 0x30);  // bar is 640 / 40 wide
    EXPECT_EQ(PixelBuffers::pixel(image, 0, 0)->a, 0xFF);

    for (int i = 2; i < 60; ++i)
        pattern.nextFrame();
    const auto sixtieth = pattern.nextFrame();
    EXPECT_EQ(sixtieth.counter, 60u);
    // The sixtieth frame draws the bar back at x 0.
    EXPECT_EQ(grey(*sixtieth.buffer, 0, 300), 0x80);
}

TEST(SyntheticTestPattern, SquareFollowsKey122)
{
    SyntheticTestPattern pattern(1);
    // A key other than 122 leaves the square black and lastInputSeq at 0: such input is not
    // recorded.
    pattern.apply(key(InputEvent::Kind::keyDown, 5, 7));
    auto frame = pattern.nextFrame();
    EXPECT_EQ(TestPatternProbe::squareIsWhite(*frame.buffer, 1, 0), false);
    EXPECT_EQ(frame.lastInputSeq, 0u);

    pattern.apply(key(InputEvent::Kind::keyDown, 122, 8));
    frame = pattern.nextFrame();
    EXPECT_EQ(TestPatternProbe::squareIsWhite(*frame.buffer, 1, 0), true);
    EXPECT_EQ(frame.lastInputSeq, 8u);

    // flagsChanged for 122 keeps the square white and records its sequence. keyUp for 122 turns
    // the square black again.
    pattern.apply(key(InputEvent::Kind::flagsChanged, 122, 9));
    frame = pattern.nextFrame();
    EXPECT_EQ(TestPatternProbe::squareIsWhite(*frame.buffer, 1, 0), true);
    EXPECT_EQ(frame.lastInputSeq, 9u);

    pattern.apply(key(InputEvent::Kind::keyUp, 122, 10));
    frame = pattern.nextFrame();
    EXPECT_EQ(TestPatternProbe::squareIsWhite(*frame.buffer, 1, 0), false);
    EXPECT_EQ(frame.lastInputSeq, 10u);
}

TEST(TestPatternProbe, ReadsBackWhatWasDrawn)
{
    // 0.25 samples each cell over 2 × 2 pixels.
    for (const double scale : {0.25, 0.5, 1.0, 1.5, 2.0}) {
        SyntheticTestPattern pattern(scale);
        pattern.apply(key(InputEvent::Kind::keyDown, 122, 1));
        for (int i = 0; i < 3; ++i) {
            const auto frame = pattern.nextFrame();
            EXPECT_EQ(TestPatternProbe::counter(*frame.buffer, scale, 0), frame.counter) << scale;
            EXPECT_EQ(TestPatternProbe::squareIsWhite(*frame.buffer, scale, 0), true) << scale;
        }
    }
}

TEST(TestPatternProbe, ReadsPatternBelowAnOffset)
{
    SyntheticTestPattern pattern(1);
    const auto frame = pattern.nextFrame();
    const PixelBuffer& source = *frame.buffer;
    // The pattern 30 points down in a taller buffer, as below a title bar.
    PixelBuffer shifted(source.width(), source.height() + 30, PixelBuffers::bgra);
    for (int y = 0; y < source.height(); ++y)
        std::copy_n(source.row(y), source.bytesPerRow(), shifted.row(y + 30));
    EXPECT_EQ(TestPatternProbe::counter(shifted, 1, 30), 1u);
    EXPECT_EQ(TestPatternProbe::squareIsWhite(shifted, 1, 30), false);
}

TEST(TestPatternProbe, UnreadableFramesGiveNothing)
{
    // Same size, but in a pixel format other than bgra: both readings give nullopt.
    const PixelBuffer other(640, 400, 0x34323076);
    EXPECT_EQ(TestPatternProbe::counter(other, 1, 0), std::nullopt);
    EXPECT_EQ(TestPatternProbe::squareIsWhite(other, 1, 0), std::nullopt);
    // Too small to reach the square or the last cells.
    const auto tiny = PixelBuffers::make(30, 30);
    EXPECT_EQ(TestPatternProbe::squareIsWhite(*tiny, 1, 0), std::nullopt);
    // A width of 200 cannot hold all the counter cells, so the counter reading fails.
    const auto narrow = PixelBuffers::make(200, 400);
    EXPECT_EQ(TestPatternProbe::counter(*narrow, 1, 0), std::nullopt);
}

} // namespace
} // namespace amb
