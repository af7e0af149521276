/*
 * Allocates zeroed, 64-byte-aligned 4-byte-per-pixel buffers, or wraps rows that another owner
 * keeps alive. It also recycles buffers through a pool. Each handed-out buffer's deleter holds
 * only a weak reference to the pool's shelf. A buffer released after the pool is gone is therefore
 * just freed. The shelf holds buffers of one size at a time: a request or return of another size
 * empties it first.
 */
#include "AmbStream/Codec/PixelBuffer.h"

#include "AmbStream/Codec/PixelBufferError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace amb {

void PixelBuffer::Free::operator()(std::uint8_t* memory) const
{
    // Wrapped memory belongs to `owner_`, which releases it when this buffer goes.
    if (!external)
        std::free(memory);
}

PixelBuffer::PixelBuffer(int width, int height, std::uint32_t pixelFormat, std::size_t bytesPerRow,
                         std::uint8_t* memory, std::shared_ptr<const void> owner)
    : width_(width), height_(height), pixelFormat_(pixelFormat), bytesPerRow_(bytesPerRow),
      memory_(memory, Free{true}), owner_(std::move(owner))
{
    // A row must hold four bytes per pixel, e.g. width 100 needs at least 400.
    if (width < 1 || height < 1 || !memory || bytesPerRow < static_cast<std::size_t>(width) * 4)
        throw PixelBufferError::createFailed(-EINVAL);
}

PixelBuffer::PixelBuffer(int width, int height, std::uint32_t pixelFormat)
    : width_(width), height_(height), pixelFormat_(pixelFormat), bytesPerRow_(0)
{
    if (width < 1 || height < 1)
        throw PixelBufferError::createFailed(-EINVAL);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    // Rounds up to a multiple of 64: width 100 gives 400, stored as 448; width 16 gives exactly
    // 64.
    bytesPerRow_ = (rowBytes + rowAlignment - 1) / rowAlignment * rowAlignment;
    // Dividing avoids overflow. 16384 pixels make 65,536-byte rows, and 16384 such rows exactly
    // reach `maxBytes`; one more row is refused.
    if (static_cast<std::size_t>(height) > maxBytes / bytesPerRow_)
        throw PixelBufferError::createFailed(-ENOMEM);
    const std::size_t total = byteCount();
    // `aligned_alloc` needs a size that is a multiple of the alignment, which `total` is because
    // every row is.
    memory_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(rowAlignment, total)));
    if (!memory_)
        throw PixelBufferError::createFailed(-ENOMEM);
    std::memset(memory_.get(), 0, total);
}

PixelBufferPool::PixelBufferPool(std::size_t capacity) : shelf_(std::make_shared<Shelf>())
{
    shelf_->capacity = capacity;
}

PixelBufferRef PixelBufferPool::make(int width, int height)
{
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard guard(shelf_->lock);
        auto& idle = shelf_->idle;
        // Idle buffers of another size are discarded, so a reused buffer always matches the
        // request.
        if (!idle.empty() && (idle.back()->width() != width || idle.back()->height() != height))
            idle.clear();
        if (!idle.empty()) {
            buffer = std::move(idle.back());
            idle.pop_back();
        }
    }
    if (!buffer)
        buffer = std::make_unique<PixelBuffer>(width, height, 0x42475241);
    // The deleter returns the buffer to the shelf instead of freeing it.
    return PixelBufferRef(buffer.release(), Return{shelf_});
}

void PixelBufferPool::Return::operator()(PixelBuffer* buffer) const
{
    // Taking ownership first frees the buffer on every path that does not shelve it.
    std::unique_ptr<PixelBuffer> owned(buffer);
    const auto kept = shelf.lock();
    // The pool is gone, so the buffer is simply freed.
    if (!kept)
        return;
    std::lock_guard guard(kept->lock);
    auto& idle = kept->idle;
    if (!idle.empty() && (idle.back()->width() != owned->width() || idle.back()->height() != owned->height()))
        idle.clear();
    // Returns beyond `capacity` are freed.
    if (idle.size() < kept->capacity)
        idle.push_back(std::move(owned));
}

} // namespace amb
