#pragma once

#include "AmbCore/Wire/InputEvent.h"
#include "AmbStream/Codec/PixelBuffer.h"

#include <cstdint>
#include <mutex>

namespace amb {

// Draws the test pattern (probe square, 16-bit frame counter, moving bar) into new BGRA buffers, without an app.
// `apply` and `nextFrame` may run on different threads; drawing happens outside the lock.
class SyntheticTestPattern {
public:
    struct Frame {
        PixelBufferRef buffer;
        std::uint64_t counter = 0;
        std::uint32_t lastInputSeq = 0;
    };

    // `scale` is pixels per point; the picture is Int(640 × scale) × Int(400 × scale) pixels.
    explicit SyntheticTestPattern(double scale);

    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    double scale() const { return scale_; }

    // Key 122 down makes the square white, up black; other keys are ignored.
    void apply(const InputEvent& event);
    // Throws PixelBufferError::createFailed when the buffer cannot be made.
    Frame nextFrame();

private:
    const int pixelWidth_;
    const int pixelHeight_;
    const double scale_;
    PixelBufferPool pool_;

    std::mutex lock_;
    bool squareWhite_ = false;
    std::uint64_t counter_ = 0;
    std::uint32_t lastInputSeq_ = 0;
};

} // namespace amb
