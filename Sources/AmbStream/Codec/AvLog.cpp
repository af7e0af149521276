/*
 * Lowers FFmpeg's log level to fatal at most once per process, whichever thread calls first.
 */
#include "AmbStream/Codec/AvLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <mutex>

namespace amb::av {

void quietLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

} // namespace amb::av
