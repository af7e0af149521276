#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace amb::av {

// The FFmpeg functions the codecs and the scaler call. The libraries (the codec library alone needs dozens of
// others) are loaded when video is first encoded, decoded or scaled, never at a program's start. Each member
// has the type and the name of the function in FFmpeg's headers.
struct Library {
    // The libraries of the FFmpeg version the program was built against, loaded once for the process with
    // their log quietened: FFmpeg writes its own diagnostics to stderr, and every failure reaches us as a
    // status, so only fatal lines stay. Null when they cannot be loaded (the loader's reason is logged once).
    static const Library* get();

    decltype(&::av_frame_alloc) av_frame_alloc;
    decltype(&::av_frame_free) av_frame_free;
    decltype(&::av_frame_get_buffer) av_frame_get_buffer;
    decltype(&::av_frame_make_writable) av_frame_make_writable;
    decltype(&::av_frame_unref) av_frame_unref;
    decltype(&::av_mallocz) av_mallocz;
    decltype(&::av_opt_set) av_opt_set;
    decltype(&::av_packet_alloc) av_packet_alloc;
    decltype(&::av_packet_free) av_packet_free;
    decltype(&::av_packet_unref) av_packet_unref;
    decltype(&::av_new_packet) av_new_packet;
    decltype(&::avcodec_find_decoder) avcodec_find_decoder;
    decltype(&::avcodec_find_encoder_by_name) avcodec_find_encoder_by_name;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype(&::avcodec_free_context) avcodec_free_context;
    decltype(&::avcodec_open2) avcodec_open2;
    decltype(&::avcodec_send_packet) avcodec_send_packet;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame;
    decltype(&::avcodec_send_frame) avcodec_send_frame;
    decltype(&::avcodec_receive_packet) avcodec_receive_packet;
    decltype(&::sws_getCachedContext) sws_getCachedContext;
    decltype(&::sws_scale) sws_scale;
    decltype(&::sws_freeContext) sws_freeContext;
};

} // namespace amb::av
