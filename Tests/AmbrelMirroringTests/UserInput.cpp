/*
 * Sends synthetic pointer and key events to one X display through XTEST. Each helper syncs before
 * it returns, so the server has the events by the time the caller starts waiting for their effect.
 */
#include "UserInput.h"
#include "WindowPixels.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace amb::test {

void click(Display* display, unsigned long window, QPoint point)
{
    // XTest motion takes root-window coordinates, so the window-relative point is offset by the
    // window's screen position.
    const QPoint at = screenPosition(display, window) + point;
    XTestFakeMotionEvent(display, DefaultScreen(display), at.x(), at.y(), CurrentTime);
    pressButton(display, 1);
}

void pressButton(Display* display, unsigned button)
{
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

void typeKey(Display* display, unsigned long keysym)
{
    setKey(display, keysym, true);
    setKey(display, keysym, false);
}

void setKey(Display* display, unsigned long keysym, bool down)
{
    // The keysym is mapped to a keycode through this display's own keyboard mapping.
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, KeySym(keysym)), down ? True : False, CurrentTime);
    XSync(display, False);
}

unsigned long focusedWindow(Display* display)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

} // namespace amb::test
