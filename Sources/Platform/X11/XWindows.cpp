/*
 * Queries window facts over the shared connection: existence, root-relative geometry, owning
 * process, title, and a depth-first list of all windows. Xlib calls run under XErrorTrap, turning
 * a protocol error such as a window destroyed meanwhile into an empty result. windowTakesEventsFor
 * instead uses XCB and obtains both cookies before waiting on either reply. `property` is the
 * shared reader behind windowPid and windowTitle.
 */
#include "Platform/X11/XWindows.h"

#include "Platform/X11/XErrorTrap.h"
#include "Platform/X11/XcbReply.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace amb::x11 {

namespace {

std::optional<std::vector<unsigned char>> property(Display* display, Window window, Atom name, Atom type,
                                                   int* formatOut = nullptr, unsigned long* countOut = nullptr)
{
    XErrorTrap trap(display);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display, window, name, 0, 1 << 20, False, type, &actualType, &format, &count, &after, &data);
    std::optional<std::vector<unsigned char>> result;
    if (status == Success && !trap.sync() && data && actualType != None) {
        // Xlib hands 32-bit items back as longs.
        const size_t itemSize = format == 32 ? sizeof(long) : size_t(format / 8);
        result.emplace(data, data + count * itemSize);
        if (formatOut)
            *formatOut = format;
        if (countOut)
            *countOut = count;
    }
    if (data)
        XFree(data);
    return result;
}

void collect(Display* display, Window window, std::vector<unsigned long>& out)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XErrorTrap trap(display);
    // A window destroyed between listing and querying makes XQueryTree fail; its subtree is
    // skipped and the walk goes on.
    if (!XQueryTree(display, window, &root, &parent, &children, &count) || trap.sync()) {
        if (children)
            XFree(children);
        return;
    }
    // Children are copied before freeing and recursing; each parent precedes its subtree, and
    // siblings come in XQueryTree's bottom-to-top stacking order.
    std::vector<Window> list(children, children + count);
    if (children)
        XFree(children);
    for (Window child : list) {
        out.push_back(child);
        collect(display, child, out);
    }
}

} // namespace

bool windowExists(Display* display, unsigned long window)
{
    if (window == 0)
        return false;
    XErrorTrap trap(display);
    XWindowAttributes attributes{};
    const Status status = XGetWindowAttributes(display, window, &attributes);
    // InputOnly windows count as missing, since they have no pixels to show.
    return status && !trap.sync() && attributes.c_class == InputOutput;
}

std::optional<WindowGeometry> windowGeometry(Display* display, unsigned long window)
{
    if (window == 0)
        return std::nullopt;
    XErrorTrap trap(display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || trap.sync())
        return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // Translating the origin to the root yields root-relative coordinates, whereas attributes.x
    // and y are relative to the parent.
    if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child) || trap.sync())
        return std::nullopt;
    return WindowGeometry{x, y, attributes.width, attributes.height};
}

bool windowTakesEventsFor(XDisplay& x, unsigned long window, std::int32_t pid)
{
    if (window == 0)
        return false;
    xcb_connection_t* c = x.xcb();
    const auto id = static_cast<std::uint32_t>(window);
    const auto attributesCookie = xcb_get_window_attributes(c, id);
    const auto pidCookie = askProperty(c, id, static_cast<std::uint32_t>(x.atom("_NET_WM_PID")), XCB_ATOM_CARDINAL, 1);
    const auto attributes =
        takeReply<xcb_get_window_attributes_reply_t>(c, attributesCookie, xcb_get_window_attributes_reply);
    const auto owner = takeProperty(c, pidCookie);
    if (!attributes || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
        return false;
    // With no pid to compare, or when the window names none in readable form, any input-output
    // window is accepted.
    if (pid <= 0 || !owner || owner->format != 32 || xcb_get_property_value_length(owner.get()) < 4)
        return true;
    std::int32_t named = 0;
    // The XCB reply holds 32-bit items as 4 bytes, unlike the longs Xlib returns in `property`.
    std::memcpy(&named, xcb_get_property_value(owner.get()), sizeof named);
    return named == pid;
}

std::optional<std::int32_t> windowPid(XDisplay& x, unsigned long window)
{
    Display* display = x.get();
    const Atom atom = x.atom("_NET_WM_PID");
    int format = 0;
    unsigned long count = 0;
    auto data = property(display, window, atom, XA_CARDINAL, &format, &count);
    if (!data || format != 32 || count < 1)
        return std::nullopt;
    // Xlib stores the 32-bit item as a long, so it is read at long width and narrowed to 32 bits.
    return static_cast<std::int32_t>(*reinterpret_cast<const long*>(data->data()));
}

std::optional<std::string> windowTitle(XDisplay& x, unsigned long window)
{
    Display* display = x.get();
    const Atom netName = x.atom("_NET_WM_NAME");
    const Atom utf8 = x.atom("UTF8_STRING");
    int format = 0;
    // UTF-8 _NET_WM_NAME is preferred; the fallback is WM_NAME of any type with 8-bit format,
    // whose encoding is not checked.
    if (auto data = property(display, window, netName, utf8, &format); data && format == 8)
        return std::string(data->begin(), data->end());
    if (auto data = property(display, window, XA_WM_NAME, AnyPropertyType, &format); data && format == 8)
        return std::string(data->begin(), data->end());
    return std::nullopt;
}

std::vector<unsigned long> allWindows(Display* display)
{
    std::vector<unsigned long> out;
    collect(display, DefaultRootWindow(display), out);
    return out;
}

std::optional<unsigned long> findWindowByTitle(XDisplay& display, const std::string& title)
{
    // Each candidate costs round trips; a window without a title never matches, while an empty
    // title matches a window whose name is set but empty.
    for (unsigned long window : allWindows(display.get()))
        if (windowTitle(display, window) == title)
            return window;
    return std::nullopt;
}

} // namespace amb::x11
