#pragma once

#include "AmbStream/Codec/VideoEncoder.h"

namespace amb {

// Sends a picture's BGRA rows as they are; every frame is a key frame. Outputs on the caller's thread.
class RawEncoder final : public VideoEncoder {
public:
    VideoCodec codec() const override { return VideoCodec::rawBGRA; }
    void encode(const PixelBufferRef& buffer, const FrameInfo& info, Output output) override;
    void requestKeyframe() override {}
    void invalidate() override {}
};

} // namespace amb
