/*
 * Helpers over BGRA pixel buffers: creation, row copying between differing strides, raw
 * extraction, single-pixel reads and sampled mean luma. `fromRaw` is `make` followed by
 * `copyRows`. Every function that reads or writes checks the base address: a null one throws
 * lockFailed in copyRows and rawPayload and gives an empty result in pixel and meanLumaOfRect.
 */
#include "AmbStream/Codec/PixelBuffers.h"

#include <algorithm>
#include <cstring>

namespace amb::PixelBuffers {

PixelBufferRef make(int width, int height)
{
    return std::make_shared<PixelBuffer>(width, height, bgra);
}

void copyRows(PixelBuffer& target, std::size_t bytesPerRow, std::span<const std::uint8_t> data)
{
    std::uint8_t* base = target.baseAddress();
    if (base == nullptr)
        throw PixelBufferError::lockFailed(-1);
    const std::size_t height = static_cast<std::size_t>(target.height());
    const std::size_t stride = target.bytesPerRow();
    // Fast path when the strides agree and the data holds at least `height` full rows. The check
    // divides, so stride × height is only formed once it is known to fit in the data. The single
    // memcpy also copies the row padding.
    if (bytesPerRow == stride && data.size() / stride >= height) {
        std::memcpy(base, data.data(), stride * height);
        return;
    }
    // Per row, only the pixel bytes both strides hold: width 100, source stride 448 and target
    // stride 416 give min(400, 448, 416) = 400 bytes.
    const std::size_t length = std::min({static_cast<std::size_t>(target.width()) * 4, bytesPerRow, stride});
    for (std::size_t i = 0; i < height; ++i) {
        // Written as a division so huge strides cannot overflow.
        if (bytesPerRow != 0 && data.size() / bytesPerRow < i + 1)
            break;
        // Row i is copied only when the data holds (i + 1) × bytesPerRow bytes, so the first short
        // row ends the loop and every later row keeps its old contents.
        std::memcpy(base + stride * i, data.data() + bytesPerRow * i, length);
    }
}

PixelBufferRef fromRaw(int width, int height, std::size_t bytesPerRow, std::span<const std::uint8_t> data)
{
    auto buffer = make(width, height);
    copyRows(*buffer, bytesPerRow, data);
    return buffer;
}

RawPayload rawPayload(const PixelBuffer& buffer)
{
    if (buffer.pixelFormat() != bgra)
        throw PixelBufferError::unsupportedFormat(buffer.pixelFormat());
    const std::uint8_t* base = buffer.baseAddress();
    if (base == nullptr)
        throw PixelBufferError::lockFailed(-1);
    // Copies byteCount() bytes from the base, padding included, and returns the stride so the
    // receiver can skip the padding again.
    return {Bytes(base, base + buffer.byteCount()), buffer.bytesPerRow()};
}

std::optional<Pixel> pixel(const PixelBuffer& buffer, int x, int y)
{
    if (x < 0 || y < 0 || buffer.pixelFormat() != bgra || x >= buffer.width() || y >= buffer.height())
        return std::nullopt;
    if (buffer.baseAddress() == nullptr)
        return std::nullopt;
    // Four bytes per pixel in memory order B, G, R, A, counted from the start of row y.
    const std::uint8_t* p = buffer.row(y) + 4 * static_cast<std::size_t>(x);
    return Pixel{p[0], p[1], p[2], p[3]};
}

std::optional<double> meanLumaOfRect(const PixelBuffer& buffer, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                     std::int64_t y1)
{
    if (buffer.pixelFormat() != bgra || buffer.baseAddress() == nullptr)
        return std::nullopt;
    // Clips to [0, width) × [0, height); whatever survives the emptiness check below holds at
    // least one sample, so `count` is never 0 at the division.
    x0 = std::max<std::int64_t>(x0, 0);
    y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min<std::int64_t>(x1, buffer.width());
    y1 = std::min<std::int64_t>(y1, buffer.height());
    if (x0 >= x1 || y0 >= y1)
        return std::nullopt;
    double sum = 0;
    std::int64_t count = 0;
    // Steps of 2 from x0 and y0, so a 5 × 5 rectangle samples 3 × 3 = 9 pixels.
    for (std::int64_t y = y0; y < y1; y += 2) {
        const std::uint8_t* row = buffer.row(static_cast<int>(y));
        for (std::int64_t x = x0; x < x1; x += 2) {
            const std::uint8_t* p = row + 4 * x;
            // p[2], p[1] and p[0] are R, G and B.
            sum += 0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0];
            ++count;
        }
    }
    return sum / static_cast<double>(count);
}

std::optional<double> meanLuma(const PixelBuffer& buffer, int x, int y, int size)
{
    // The far corner is formed in 64 bits so that x + size cannot overflow int.
    return meanLumaOfRect(buffer, x, y, static_cast<std::int64_t>(x) + size, static_cast<std::int64_t>(y) + size);
}

} // namespace amb::PixelBuffers
