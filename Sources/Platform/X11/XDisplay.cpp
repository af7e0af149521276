#include "Platform/X11/XDisplay.h"

#include "Platform/X11/XErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

namespace amb::x11 {

std::shared_ptr<XDisplay> XDisplay::open(const std::string& name)
{
    XErrorTrap::installHandler();
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display)
        return nullptr;
    return std::shared_ptr<XDisplay>(new XDisplay(display, true));
}

std::shared_ptr<XDisplay> XDisplay::wrap(Display* display)
{
    return std::shared_ptr<XDisplay>(new XDisplay(display, false));
}

XDisplay::~XDisplay()
{
    if (owned_)
        XCloseDisplay(display_);
}

unsigned long XDisplay::root() const
{
    return DefaultRootWindow(display_);
}

bool XDisplay::hasComposite() const
{
    int event = 0, error = 0, major = 0, minor = 2;
    if (!XCompositeQueryExtension(display_, &event, &error))
        return false;
    // Naming a window's pixmap needs version 0.2.
    return XCompositeQueryVersion(display_, &major, &minor) && (major > 0 || minor >= 2);
}

bool XDisplay::hasXTest() const
{
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(display_, &event, &error, &major, &minor);
}

bool XDisplay::hasShm() const
{
    return XShmQueryExtension(display_);
}

bool XDisplay::hasDamage(int* eventBase) const
{
    int event = 0, error = 0;
    const bool present = XDamageQueryExtension(display_, &event, &error);
    if (eventBase)
        *eventBase = event;
    return present;
}

bool XDisplay::hasXFixes(int* eventBase) const
{
    int event = 0, error = 0;
    const bool present = XFixesQueryExtension(display_, &event, &error);
    if (eventBase)
        *eventBase = event;
    return present;
}

} // namespace amb::x11
