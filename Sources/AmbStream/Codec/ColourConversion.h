#pragma once

extern "C" {
#include <libswscale/swscale.h>
}

namespace amb {

// How the encoder turns BGRA into YUV 4:2:0: each chroma sample is filtered from the pixels it covers rather
// than picked from one of them, so one-pixel coloured lines (text) keep their colour instead of fringing.
inline constexpr int bgraToYuvFlags = SWS_FAST_BILINEAR;

} // namespace amb
