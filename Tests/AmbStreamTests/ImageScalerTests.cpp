/*
 * Checks when ImageScaler::convert wraps grabbed memory in place and when it copies or scales it,
 * using images filled with 0x40 whose memory the test watches through its use count.
 */
#include "AmbStream/Capture/ImageScaler.h"
#include "AmbStream/Codec/PixelBuffers.h"

#include <gtest/gtest.h>

using amb::GrabbedImage;

namespace {

GrabbedImage image(int width, int height, int bytesPerRow, std::shared_ptr<std::vector<std::uint8_t>>& memory)
{
    // Every byte is 0x40, so any pixel of a copy or a scaled result should read 0x40 in each
    // channel.
    memory = std::make_shared<std::vector<std::uint8_t>>(std::size_t(bytesPerRow) * std::size_t(height), 0x40);
    return {memory, memory->data(), width, height, bytesPerRow};
}

} // namespace

TEST(ImageScaler, UsesAlignedMemoryInPlaceCopiesOtherwiseAndScalesToTheCaptureSize)
{
    amb::ImageScaler scaler;
    std::shared_ptr<std::vector<std::uint8_t>> memory;

    auto aligned = image(16, 4, 64, memory);
    {
        const auto buffer = scaler.convert(aligned, 16, 4);
        // 16 pixels × 4 bytes fill the 64-byte row exactly, and the buffer points at the grabbed
        // memory itself.
        EXPECT_EQ(buffer->baseAddress(), memory->data());
        EXPECT_EQ(buffer->bytesPerRow(), 64u);
        aligned.owner.reset();
        EXPECT_EQ(memory.use_count(), 2); // the buffer keeps the grabbed memory alive
    }
    EXPECT_EQ(memory.use_count(), 1);

    // Fifteen pixels in 60-byte rows are not wrapped in place; the data is copied into a new
    // buffer.
    auto odd = image(15, 3, 60, memory);
    const auto copied = scaler.convert(odd, 15, 3);
    EXPECT_NE(copied->baseAddress(), memory->data());
    EXPECT_EQ(amb::PixelBuffers::pixel(*copied, 14, 2), (amb::PixelBuffers::Pixel{0x40, 0x40, 0x40, 0x40}));

    auto large = image(32, 20, 128, memory);
    // Halving 32×20 gives the 16×10 capture size; a one-value fill survives scaling unchanged.
    const auto scaled = scaler.convert(large, 16, 10);
    EXPECT_EQ(scaled->width(), 16);
    EXPECT_EQ(scaled->height(), 10);
    EXPECT_EQ(amb::PixelBuffers::pixel(*scaled, 8, 5)->g, 0x40);
}
