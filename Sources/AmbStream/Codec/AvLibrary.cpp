/*
 * Loads the three FFmpeg shared libraries on first use and fills a `Library` with pointers to the
 * functions the codecs call. `bind` opens each library by the soname of the major version in the
 * headers it was compiled with. It then looks up every symbol with the type of that function's
 * declaration in those headers. `get` hands `bind` to `bindOnce` and returns the bound `Library`.
 * If the result holds something else, it returns null, and the loader's reason goes to the log.
 */
#include "AmbStream/Codec/AvLibrary.h"

#include "AmbCore/Support/Log.h"
#include "AmbCore/Support/SharedLibrary.h"

#include <string>
#include <variant>

namespace amb::av {
namespace {

// The sonames of the major versions whose headers we were built with: their structures are what we read.
constexpr const char* avutilName = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
constexpr const char* avcodecName = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* swscaleName = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);

// Pointers are assigned member by member; `av` starts value-initialised, so any pointer not named
// below stays null.
Library bind()
{
    const SharedLibrary util(avutilName);
    const SharedLibrary codec(avcodecName);
    const SharedLibrary scale(swscaleName);
    Library av {};
// `decltype(::name)` ties each pointer's type to the compiled-in declaration, so a signature
// mismatch fails at compile time rather than at the call.
#define AMB_BIND(library, name) av.name = library.function<decltype(::name)>(#name)
    AMB_BIND(util, av_frame_alloc);
    AMB_BIND(util, av_frame_free);
    AMB_BIND(util, av_frame_get_buffer);
    AMB_BIND(util, av_frame_make_writable);
    AMB_BIND(util, av_frame_unref);
    AMB_BIND(util, av_mallocz);
    AMB_BIND(util, av_opt_set);
    AMB_BIND(codec, av_packet_alloc);
    AMB_BIND(codec, av_packet_free);
    AMB_BIND(codec, av_packet_unref);
    AMB_BIND(codec, av_new_packet);
    AMB_BIND(codec, avcodec_find_decoder);
    AMB_BIND(codec, avcodec_find_encoder_by_name);
    AMB_BIND(codec, avcodec_alloc_context3);
    AMB_BIND(codec, avcodec_free_context);
    AMB_BIND(codec, avcodec_open2);
    AMB_BIND(codec, avcodec_send_packet);
    AMB_BIND(codec, avcodec_receive_frame);
    AMB_BIND(codec, avcodec_send_frame);
    AMB_BIND(codec, avcodec_receive_packet);
    AMB_BIND(scale, sws_getCachedContext);
    AMB_BIND(scale, sws_scale);
    AMB_BIND(scale, sws_freeContext);
#undef AMB_BIND
    // Called through the loaded avutil rather than the linked symbol, so the level is set in the
    // library instance the pointers above use.
    util.function<decltype(::av_log_set_level)>("av_log_set_level")(AV_LOG_FATAL);
    return av;
}

} // namespace

const Library* Library::get()
{
    // `get_if` yields null unless the result holds a `Library`; the lambda only receives the
    // loader's reason text for logging.
    return std::get_if<Library>(&bindOnce(&bind, [](const std::string& why) {
        Log("com.ambrel.stream", "codec").error("cannot load FFmpeg: {}", why);
    }));
}

} // namespace amb::av
