#pragma once

#include "AmbCore/Wire/Bytes.h"
#include "AmbStream/Codec/PixelBuffer.h"
#include "AmbStream/Codec/PixelBufferError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The few operations the streaming pipeline needs on BGRA pixel buffers. Any thread.
namespace amb::PixelBuffers {

// 'BGRA', the one pixel format of the pipeline.
inline constexpr std::uint32_t bgra = 0x42475241;

struct RawPayload {
    Bytes data;
    std::size_t bytesPerRow = 0;
};

struct Pixel {
    std::uint8_t b = 0, g = 0, r = 0, a = 0;
    bool operator==(const Pixel&) const = default;
};

// A new zeroed BGRA buffer; throws PixelBufferError::createFailed.
PixelBufferRef make(int width, int height);

// A new buffer holding the rows of `data` (source stride `bytesPerRow`); rows the data does not cover stay
// unwritten. Throws createFailed or lockFailed.
PixelBufferRef fromRaw(int width, int height, std::size_t bytesPerRow, std::span<const std::uint8_t> data);

// Copies rows into `target`: one piece when strides agree and the data covers the image, otherwise
// min(width × 4, source stride, target stride) bytes for every row the data covers. Throws lockFailed.
void copyRows(PixelBuffer& target, std::size_t bytesPerRow, std::span<const std::uint8_t> data);

// The buffer's rows, row padding included, with its stride. Throws unsupportedFormat or lockFailed.
RawPayload rawPayload(const PixelBuffer& buffer);

// Nothing outside the buffer or for another format.
std::optional<Pixel> pixel(const PixelBuffer& buffer, int x, int y);

// Mean luma (Rec. 709 weights, 0–255) of every second pixel of every second row of the square clipped to
// the buffer; nothing when the clipped square is empty or the format is not BGRA.
std::optional<double> meanLuma(const PixelBuffer& buffer, int x, int y, int size);

// The same sampling over an arbitrary rectangle [x0, x1) × [y0, y1), clipped to the buffer.
std::optional<double> meanLumaOfRect(const PixelBuffer& buffer, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                     std::int64_t y1);

} // namespace amb::PixelBuffers
