#include "Platform/X11/XErrorTrap.h"

#include "AmbCore/Support/Log.h"

#include <X11/Xlib.h>

#include <mutex>

namespace amb::x11 {

namespace {
thread_local XErrorTrap* currentTrap = nullptr;

int onXError(Display* display, XErrorEvent* event)
{
    return handleXError(display, event);
}

int onIOError(Display*)
{
    // A lost server connection cannot be survived by Xlib; say why before it exits.
    Log("com.ambrel.stream", "x11").fault("X server connection lost");
    return 0;
}
} // namespace

int handleXError(Display* display, void* raw)
{
    auto* event = static_cast<XErrorEvent*>(raw);
    for (XErrorTrap* trap = currentTrap; trap; trap = trap->previous_) {
        // Errors of requests made before the trap (by this thread, outside any trap) are not its own.
        if (trap->display_ == display && event->serial >= trap->firstRequest_) {
            if (trap->errorCode_ == 0)
                trap->errorCode_ = event->error_code;
            return 0;
        }
    }
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    Log("com.ambrel.stream", "x11").debug("untrapped X error {} (request {}): {}", int(event->error_code),
                                          int(event->request_code), text);
    return 0;
}

XErrorTrap::XErrorTrap(Display* display, bool syncOnExit)
    : display_(display), previous_(currentTrap), syncOnExit_(syncOnExit)
{
    installHandler();
    XLockDisplay(display_);
    firstRequest_ = NextRequest(display_);
    currentTrap = this;
}

XErrorTrap::~XErrorTrap()
{
    // Errors of requests made under the trap must land here, not in the next one.
    if (syncOnExit_)
        XSync(display_, False);
    currentTrap = previous_;
    XUnlockDisplay(display_);
}

bool XErrorTrap::sync()
{
    XSync(display_, False);
    return failed();
}

void XErrorTrap::installHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(onXError);
        XSetIOErrorHandler(onIOError);
    });
}

} // namespace amb::x11
