/*
 * Tests the PixelBuffers helpers that make, copy and read BGRA buffers, and tests PixelBufferPool.
 * Buffer rows are padded to a 64-byte stride. Each helper is checked on how it handles that
 * padding, on sizes out of range, and on buffers in another pixel format, which either throw
 * PixelBufferError or yield nullopt. fill writes one four-byte value into every pixel so reads can
 * be compared against a known colour.
 */
#include "AmbStream/Codec/PixelBuffers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace amb {
namespace {

// Copies value in native byte order into each pixel's four bytes and leaves the row padding
// untouched.
void fill(PixelBuffer& buffer, std::uint32_t value)
{
    for (int y = 0; y < buffer.height(); ++y)
        for (int x = 0; x < buffer.width(); ++x)
            std::memcpy(buffer.row(y) + 4 * x, &value, 4);
}

TEST(PixelBuffers, MakeAlignsRowsAndRejectsBadSizes)
{
    const auto buffer = PixelBuffers::make(17, 3);
    EXPECT_EQ(buffer->pixelFormat(), PixelBuffers::bgra);
    // 17 pixels take 68 bytes, which round up to the next multiple of 64, 128.
    EXPECT_EQ(buffer->bytesPerRow(), 128u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->baseAddress()) % 64, 0u);
    // Empty, negative and oversized sizes all throw createFailed instead of returning a buffer.
    for (const auto& [w, h] : {std::pair{0, 1}, {1, 0}, {-1, 5}, {70000, 70000}}) {
        try {
            PixelBuffers::make(w, h);
            ADD_FAILURE() << w << "x" << h;
        } catch (const PixelBufferError& error) {
            EXPECT_EQ(error.kind(), PixelBufferError::Kind::createFailed);
        }
    }
    // description prints the kind followed by its code, with the format code in decimal.
    EXPECT_EQ(PixelBufferError::createFailed(-12).description(), "createFailed(-12)");
    EXPECT_EQ(PixelBufferError::unsupportedFormat(0x34323076).description(), "unsupportedFormat(875704438)");
}

TEST(PixelBuffers, RawPayloadKeepsRowPaddingAndStride)
{
    const auto buffer = PixelBuffers::make(3, 2);
    // Marks the last padding byte of the last row, since 3 pixels use only 12 bytes of the 64-byte
    // stride.
    buffer->row(1)[buffer->bytesPerRow() - 1] = 0xAB;
    const auto raw = PixelBuffers::rawPayload(*buffer);
    EXPECT_EQ(raw.bytesPerRow, 64u);
    // Two rows at stride 64 make the payload the whole padded buffer, so the marked byte comes
    // last.
    ASSERT_EQ(raw.data.size(), 128u);
    EXPECT_EQ(raw.data.back(), 0xAB);

    const PixelBuffer other(2, 2, 0x34323076);
    // The inner catch checks the error's value and then rethrows, so EXPECT_THROW still sees its
    // type.
    EXPECT_THROW(
        {
            try {
                PixelBuffers::rawPayload(other);
            } catch (const PixelBufferError& error) {
                EXPECT_EQ(error, PixelBufferError::unsupportedFormat(0x34323076));
                throw;
            }
        },
        PixelBufferError);
}

TEST(PixelBuffers, FromRawCopiesWhatTheSourceCovers)
{
    // Each case gives a source stride and length, plus how many rows and how many leading bytes
    // per row fromRaw should fill.
    struct Case {
        const char* name;
        std::size_t stride;
        std::size_t bytes;
        int rowsWritten;
        std::size_t bytesPerRowWritten;
    };
    // The new 5 × 3 buffer has a stride of 64.
    const Case cases[] = {
        {"same stride, whole image", 64, 192, 3, 64},
        {"wider source", 100, 300, 3, 20},
        {"narrower source", 12, 36, 3, 12},
        {"only two rows", 100, 250, 2, 20},
        {"same stride, short data", 64, 130, 2, 20},
    };
    // At stride 64 with the whole image present, all 64 bytes of each row are copied, padding
    // included. Other strides copy at most the 20 pixel bytes, and only 12 at stride 12. 250 bytes
    // at stride 100 fill just two rows, and 130 bytes at stride 64 fill two rows of 20 bytes.
    for (const auto& c : cases) {
        Bytes data(c.bytes);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(1 + i % 251);
        const auto buffer = PixelBuffers::fromRaw(5, 3, c.stride, data);
        for (int row = 0; row < 3; ++row)
            for (std::size_t i = 0; i < 64; ++i) {
                const bool written = row < c.rowsWritten && i < c.bytesPerRowWritten;
                const std::uint8_t expected = written ? data[c.stride * row + i] : 0;
                ASSERT_EQ(buffer->row(row)[i], expected) << c.name << " row " << row << " byte " << i;
            }
    }
}

TEST(PixelBuffers, PixelReadsInsideOnly)
{
    const auto buffer = PixelBuffers::make(4, 3);
    fill(*buffer, 0xFF303030);
    EXPECT_EQ(PixelBuffers::pixel(*buffer, 0, 0), (PixelBuffers::Pixel{0x30, 0x30, 0x30, 0xFF}));
    // (3,2) is the last pixel inside a 4×3 buffer.
    EXPECT_TRUE(PixelBuffers::pixel(*buffer, 3, 2));
    for (const auto& [x, y] : {std::pair{4, 0}, {0, 3}, {-1, 0}, {0, -1}})
        EXPECT_EQ(PixelBuffers::pixel(*buffer, x, y), std::nullopt) << x << "," << y;
    // A buffer in another pixel format has no readable pixel.
    const PixelBuffer other(2, 2, 0x34323076);
    EXPECT_EQ(PixelBuffers::pixel(other, 0, 0), std::nullopt);
}

TEST(PixelBuffers, MeanLumaSamplesEverySecondPixelOfTheClippedSquare)
{
    const auto buffer = PixelBuffers::make(8, 8);
    fill(*buffer, 0xFFFFFFFF);
    EXPECT_NEAR(*PixelBuffers::meanLuma(*buffer, 0, 0, 8), 255, 1e-9);

    // Column 0 and row 0 white, the rest black: the sampled pixels tell how many samples were taken.
    fill(*buffer, 0xFF000000);
    for (int i = 0; i < 8; ++i) {
        std::memset(buffer->row(0) + 4 * i, 0xFF, 4);
        std::memset(buffer->row(i), 0xFF, 4);
    }
    struct Case {
        int x, y, size;
        std::optional<double> expected;
    };
    // With samples taken every second pixel, size 3 samples (0,0), (2,0), (0,2) and (2,2), and
    // only (2,2) is black.
    const Case cases[] = {
        {0, 0, 1, 255},         // one sample
        {0, 0, 2, 255},         // still one
        {0, 0, 3, 255 * 3 / 4.0}, // four samples, three on the white edges
        {7, 7, 5, 0},           // reaches past the right and bottom edges
        {-4, -4, 5, 255},       // clipped to (0,0)
        {8, 0, 4, std::nullopt},
        {0, 8, 4, std::nullopt},
        {2, 2, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        // nullopt when the clipped square is empty, as with a start past the edge or a size of 0.
        const auto luma = PixelBuffers::meanLuma(*buffer, c.x, c.y, c.size);
        ASSERT_EQ(luma.has_value(), c.expected.has_value()) << c.x << "," << c.y << " size " << c.size;
        if (luma) {
            EXPECT_NEAR(*luma, *c.expected, 1e-9) << c.x << "," << c.y << " size " << c.size;
        }
    }
    const PixelBuffer other(2, 2, 0x34323076);
    EXPECT_EQ(PixelBuffers::meanLuma(other, 0, 0, 2), std::nullopt);
}

TEST(PixelBufferPool, ReusesReleasedBuffersOfTheSameSize)
{
    PixelBufferPool pool(2);
    const std::uint8_t* first = nullptr;
    {
        const auto buffer = pool.make(16, 4);
        first = buffer->baseAddress();
    }
    const auto again = pool.make(16, 4);
    // The released 16×4 buffer went back to the pool and is handed out again, so it has the same
    // memory.
    EXPECT_EQ(again->baseAddress(), first);
    const auto other = pool.make(8, 4);
    EXPECT_EQ(other->width(), 8);
    // Outliving the pool is fine.
    PixelBufferRef survivor;
    {
        PixelBufferPool shortLived;
        // The buffer stays usable after the pool that made it is destroyed.
        survivor = shortLived.make(2, 2);
    }
    EXPECT_EQ(survivor->width(), 2);
}

} // namespace
} // namespace amb
