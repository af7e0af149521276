#pragma once

#include "AmbCore/Wire/Bytes.h"

#include <cstdint>
#include <span>

namespace amb {

// Reads little-endian values from bytes it does not own (the caller keeps them alive, as with a
// string_view). Running out of bytes throws WireError::truncated and consumes nothing.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::int64_t offset() const { return offset_; }
    std::int64_t remaining() const { return static_cast<std::int64_t>(bytes_.size()) - offset_; }

    std::uint8_t u8() { return take(1)[0]; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(little(take(2))); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little(take(4))); }
    std::uint64_t u64() { return little(take(8)); }
    float f32();
    void skip(std::int64_t count) { take(count); }
    Bytes data(std::int64_t count)
    {
        const auto span = take(count);
        return Bytes(span.begin(), span.end());
    }
    // Every byte from the offset on, as a view; the offset does not move.
    std::span<const std::uint8_t> restView() const { return bytes_.subspan(static_cast<size_t>(offset_)); }
    Bytes rest() const
    {
        const auto span = restView();
        return Bytes(span.begin(), span.end());
    }

    // The next `count` bytes, in place; the offset moves past them.
    std::span<const std::uint8_t> take(std::int64_t count);

private:
    static std::uint64_t little(std::span<const std::uint8_t> span)
    {
        std::uint64_t value = 0;
        for (size_t i = 0; i < span.size(); ++i)
            value |= static_cast<std::uint64_t>(span[i]) << (8 * i);
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    std::int64_t offset_ = 0;
};

} // namespace amb
