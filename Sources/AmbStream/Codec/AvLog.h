#pragma once

namespace amb::av {

// FFmpeg writes its own diagnostics to stderr; every failure reaches us as a status, so only fatal lines stay.
void quietLibraryLog();

} // namespace amb::av
