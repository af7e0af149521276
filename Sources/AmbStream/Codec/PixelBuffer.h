#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace amb {

// A 32-bit-per-pixel image in aligned heap memory; rows are `bytesPerRow` apart, a multiple of 64 bytes.
// Shared by reference (`PixelBufferRef`); a buffer is written only by whoever made it, before handing it on,
// so readers need no lock. Fresh memory is zeroed, so row padding never carries stale heap bytes.
class PixelBuffer {
public:
    static constexpr std::size_t rowAlignment = 64;
    // Largest image in bytes (16384 × 16384 BGRA).
    static constexpr std::size_t maxBytes = std::size_t{1} << 30;

    // Throws PixelBufferError::createFailed (-EINVAL for a size below 1, -ENOMEM when too large or out of memory).
    PixelBuffer(int width, int height, std::uint32_t pixelFormat);
    // Wraps rows that `owner` keeps alive for as long as this buffer lives (memory a window server writes into);
    // nothing is copied, zeroed or freed here. Throws PixelBufferError::createFailed(-EINVAL) for a bad size.
    PixelBuffer(int width, int height, std::uint32_t pixelFormat, std::size_t bytesPerRow, std::uint8_t* memory,
                std::shared_ptr<const void> owner);

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::uint32_t pixelFormat() const { return pixelFormat_; }
    std::size_t byteCount() const { return bytesPerRow_ * static_cast<std::size_t>(height_); }
    std::uint8_t* baseAddress() const { return memory_.get(); }
    std::uint8_t* row(int y) const { return memory_.get() + bytesPerRow_ * static_cast<std::size_t>(y); }

private:
    struct Free {
        bool external; // value-initialised to false: the buffer's own memory
        void operator()(std::uint8_t* memory) const;
    };

    int width_;
    int height_;
    std::uint32_t pixelFormat_;
    std::size_t bytesPerRow_;
    std::unique_ptr<std::uint8_t[], Free> memory_;
    std::shared_ptr<const void> owner_;
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

// Hands out BGRA buffers and takes them back when their last reference goes, keeping up to `capacity`
// idle buffers of the most recent size. Any thread; buffers may outlive the pool.
class PixelBufferPool {
public:
    explicit PixelBufferPool(std::size_t capacity = 3);

    // Throws PixelBufferError::createFailed. A reused buffer still holds its previous picture.
    PixelBufferRef make(int width, int height);

private:
    struct Shelf {
        std::mutex lock;
        std::size_t capacity;
        std::vector<std::unique_ptr<PixelBuffer>> idle;
    };
    struct Return {
        std::weak_ptr<Shelf> shelf;
        void operator()(PixelBuffer* buffer) const;
    };

    std::shared_ptr<Shelf> shelf_;
};

} // namespace amb
