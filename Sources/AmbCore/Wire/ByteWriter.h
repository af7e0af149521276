/*
 * Appends little-endian values to a byte vector it owns, pushing each integer's low byte first.
 * data holds the result for the caller to take.
 */
#pragma once

#include "AmbCore/Wire/Bytes.h"

#include <cstdint>
#include <span>

namespace amb {

// Appends little-endian values to a growing buffer. Encoders reserve their exact size up front.
struct ByteWriter {
    Bytes data;

    ByteWriter() = default;
    // A zero or negative capacity reserves nothing, instead of converting a negative count into a
    // huge size_t.
    explicit ByteWriter(std::int64_t capacity) { data.reserve(capacity > 0 ? static_cast<size_t>(capacity) : 0); }

    void u8(std::uint8_t value) { data.push_back(value); }
    void u16(std::uint16_t value) { little(value, 2); }
    void u32(std::uint32_t value) { little(value, 4); }
    void u64(std::uint64_t value) { little(value, 8); }
    void f32(float value);
    void bytes(std::span<const std::uint8_t> buffer) { data.insert(data.end(), buffer.begin(), buffer.end()); }
    void zeros(std::int64_t count)
    {
        if (count > 0)
            data.insert(data.end(), static_cast<size_t>(count), 0);
    }

private:
    void little(std::uint64_t value, int width)
    {
        // For example, u16(0x1234) pushes 0x34 and then 0x12.
        for (int i = 0; i < width; ++i)
            data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
};

} // namespace amb
