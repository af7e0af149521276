/*
 * Runs FcInit on a jthread from construction; wait joins it, as destruction otherwise would.
 */
#include "Ambrel/UI/Theme/FontConfigPreload.h"

#include <fontconfig/fontconfig.h>

namespace amb {

FontConfigPreload::FontConfigPreload() : thread_([] { (void)FcInit(); }) {}

void FontConfigPreload::wait()
{
    if (thread_.joinable())
        thread_.join();
}

} // namespace amb
