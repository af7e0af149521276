#pragma once

#include "AmbStream/Codec/PixelBuffer.h"

#include <cstdint>

namespace amb {

// The three planes of a YUV 4:2:0 picture: luma at full size, chroma at half width and height (rounded up).
struct YuvPlanes {
    std::uint8_t* y;
    int yStride;
    std::uint8_t* u;
    int uStride;
    std::uint8_t* v;
    int vStride;
};

// BGRA to YUV 4:2:0 in BT.601 limited range, what the H.264 decoder turns back into BGRA. Each chroma sample is
// the average of the 2 × 2 pixels it covers rather than one of them, so one-pixel coloured lines (text) keep
// their colour instead of fringing. One pass over the picture; any thread.
void convertBgraToYuv420(const PixelBuffer& source, const YuvPlanes& target);

} // namespace amb
