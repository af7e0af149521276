/*
 * Opens a link by starting xdg-open detached, without passing on this program's standard input; if
 * the handler cannot start, the failure is only logged.
 */
#include "Ambrel/UI/Beta/DesktopLink.h"

#include "AmbCore/Support/Log.h"
#include "AmbCore/Support/ProcessRunner.h"

namespace amb::DesktopLink {

void open(const std::string& url)
{
    SpawnOptions options("xdg-open", {url});
    options.inheritInput = false;
    try {
        ProcessRunner::startDetached(options);
    } catch (const std::exception& error) {
        static const Log log("com.ambrel.app", "ui");
        log.info("xdg-open could not run: {}", error.what());
    }
}

} // namespace amb::DesktopLink
