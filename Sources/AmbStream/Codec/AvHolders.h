#pragma once

#include "AmbStream/Codec/AvLibrary.h"

#include <memory>

// Owners of the FFmpeg objects of the codecs; each frees its object exactly once. An object exists only when
// the libraries were loaded, so the deleters find them.
namespace amb::av {

struct ContextFree {
    void operator()(AVCodecContext* context) const { Library::get()->avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { Library::get()->av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { Library::get()->av_packet_free(&packet); }
};
struct ScalerFree {
    void operator()(SwsContext* scaler) const { Library::get()->sws_freeContext(scaler); }
};

using CodecContext = std::unique_ptr<AVCodecContext, ContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Scaler = std::unique_ptr<SwsContext, ScalerFree>;

} // namespace amb::av
