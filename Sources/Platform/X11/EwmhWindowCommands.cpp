/*
 * Carries out window commands on X11 over xcb and picks a path on each call. When the window
 * server reports a window manager, an EWMH client message sent to the root window asks the manager
 * to act. Without one, the request goes straight to the window as a configure, set-focus or map,
 * or for close through the window's delete protocol. Each request is checked, so true means the
 * server accepted it, not that the window changed.
 */
#include "Platform/X11/EwmhWindowCommands.h"

#include "Platform/X11/XcbReply.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace amb::x11 {
namespace {

// Message source 2: a pager, which managers obey without focus-stealing checks.
constexpr std::uint32_t fromPager = 2;
// Values the EWMH and ICCCM messages below put in their data words.
constexpr std::uint32_t staticGravity = 10;
constexpr std::uint32_t iconicState = 3;
constexpr std::uint32_t stateRemove = 0;
constexpr std::uint32_t restackAbove = 0;
// _NET_MOVERESIZE_WINDOW's flags for x, y, width and height.
constexpr std::uint32_t setX = 1u << 8, setY = 1u << 9, setWidth = 1u << 10, setHeight = 1u << 11;

// True only for a finite value inside [low, high]; NaN and infinities fail.
bool fits(double v, double low, double high)
{
    return std::isfinite(v) && v >= low && v <= high;
}

} // namespace

EwmhWindowCommands::EwmhWindowCommands(std::shared_ptr<XDisplay> display)
    : display_(std::move(display)), server_(display_)
{
}

// A window counts as existing when the server answers its attributes request; window 0 is never
// asked.
bool EwmhWindowCommands::exists(std::uint32_t window)
{
    xcb_connection_t* c = display_->xcb();
    return window != 0 &&
           takeReply<xcb_get_window_attributes_reply_t>(c, xcb_get_window_attributes(c, window),
                                                        xcb_get_window_attributes_reply) != nullptr;
}

// Sends a 32-bit client message of `type` about `window` to the root, with the substructure masks
// that managers listen on. The answer is false when the window is gone or the server reports an
// error on the send.
bool EwmhWindowCommands::sendToRoot(std::uint32_t window, const char* type, std::uint32_t d0, std::uint32_t d1,
                                    std::uint32_t d2, std::uint32_t d3, std::uint32_t d4)
{
    if (!exists(window))
        return false;
    xcb_connection_t* c = display_->xcb();
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = std::uint32_t(display_->atom(type));
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = d3;
    event.data.data32[4] = d4;
    const auto cookie = xcb_send_event_checked(
        c, 0, std::uint32_t(display_->root()),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<const char*>(&event));
    // Checking the cookie waits for the server's answer, so an error is known before returning.
    XcbReply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    return !error;
}

bool EwmhWindowCommands::moveResize(std::uint32_t window, std::uint32_t mask, WireRect frame)
{
    // Only the fields in `mask` are checked: positions within ±32767 and sizes from 1 to 32767.
    // For example, a width of 0 or an x of 40000 refuses the whole request before anything is
    // sent.
    constexpr double coordinate = std::numeric_limits<std::int16_t>::max();
    if (((mask & setX) && !fits(frame.x, -coordinate, coordinate)) ||
        ((mask & setY) && !fits(frame.y, -coordinate, coordinate)) ||
        ((mask & setWidth) && !fits(frame.width, 1, coordinate)) ||
        ((mask & setHeight) && !fits(frame.height, 1, coordinate)))
        return false;
    // Positions are rounded to nearest and then passed through int32, so a negative one keeps its
    // two's-complement bits. For example, x -10.4 becomes -10 and is sent as 0xFFFFFFF6.
    const auto x = std::uint32_t(std::int32_t(std::lround(frame.x)));
    const auto y = std::uint32_t(std::int32_t(std::lround(frame.y)));
    const auto width = std::uint32_t(std::lround(frame.width));
    const auto height = std::uint32_t(std::lround(frame.height));
    // Gravity fills the low byte, the mask bits 8 to 11 and the source bits 12 and up. For
    // example, move sends 10 | 0x300 | 0x2000 = 0x230A.
    if (server_.hasWindowManager())
        // Static gravity: the position is the content's, as the window list reports it.
        return sendToRoot(window, "_NET_MOVERESIZE_WINDOW", staticGravity | mask | (fromPager << 12), x, y, width,
                          height);
    if (!exists(window))
        return false;
    // The values are appended in x, y, width, height order, which matches the order of their
    // XCB_CONFIG_WINDOW bits, as the server expects.
    std::uint32_t values[4];
    std::uint16_t configure = 0;
    int n = 0;
    if (mask & setX) { configure |= XCB_CONFIG_WINDOW_X; values[n++] = x; }
    if (mask & setY) { configure |= XCB_CONFIG_WINDOW_Y; values[n++] = y; }
    if (mask & setWidth) { configure |= XCB_CONFIG_WINDOW_WIDTH; values[n++] = width; }
    if (mask & setHeight) { configure |= XCB_CONFIG_WINDOW_HEIGHT; values[n++] = height; }
    xcb_connection_t* c = display_->xcb();
    XcbReply<xcb_generic_error_t> error(xcb_request_check(c, xcb_configure_window_checked(c, window, configure, values)));
    return !error;
}

bool EwmhWindowCommands::move(std::uint32_t window, double x, double y)
{
    // The zero width and height are left out of the mask, so they are neither checked nor sent.
    return moveResize(window, setX | setY, {x, y, 0, 0});
}

bool EwmhWindowCommands::resize(std::uint32_t window, double width, double height)
{
    return moveResize(window, setWidth | setHeight, {0, 0, width, height});
}

bool EwmhWindowCommands::setFrame(std::uint32_t window, WireRect frame)
{
    return moveResize(window, setX | setY | setWidth | setHeight, frame);
}

bool EwmhWindowCommands::focus(std::uint32_t window)
{
    if (server_.hasWindowManager())
        return sendToRoot(window, "_NET_ACTIVE_WINDOW", fromPager, XCB_CURRENT_TIME, 0);
    // Without a manager the focus is set directly; if the window goes away, the focus reverts to
    // its parent.
    xcb_connection_t* c = display_->xcb();
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME)));
    // Window 0 answers false whatever the server said.
    return window != 0 && !error;
}

bool EwmhWindowCommands::raiseAbove(std::uint32_t window, std::uint32_t sibling)
{
    // A manager orders its windows by its own layers, and one (Openbox) crashes on a restack that names a sibling:
    // it is only asked to raise the window.
    if (server_.hasWindowManager())
        return sendToRoot(window, "_NET_RESTACK_WINDOW", fromPager, 0, restackAbove);
    // The server requires `sibling` to be a sibling of the window, or the check reports an error.
    xcb_connection_t* c = display_->xcb();
    const std::uint32_t values[] = {sibling, XCB_STACK_MODE_ABOVE};
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_configure_window_checked(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values)));
    return window != 0 && !error;
}

// Sends the iconic state in the first data word of WM_CHANGE_STATE; the other words stay zero.
bool EwmhWindowCommands::minimize(std::uint32_t window)
{
    // Only a manager iconifies; without one the request would vanish.
    return server_.hasWindowManager() && sendToRoot(window, "WM_CHANGE_STATE", iconicState);
}

bool EwmhWindowCommands::restore(std::uint32_t window)
{
    if (!server_.hasWindowManager()) {
        // Without a manager, mapping the window shows it again.
        xcb_connection_t* c = display_->xcb();
        XcbReply<xcb_generic_error_t> error(xcb_request_check(c, xcb_map_window_checked(c, window)));
        return window != 0 && !error;
    }
    // Activating an iconified window de-iconifies it; the state change covers managers that only map it.
    const auto hidden = std::uint32_t(display_->atom("_NET_WM_STATE_HIDDEN"));
    // The activation is sent only when the state change was accepted, so a gone window fails on
    // the first message.
    return sendToRoot(window, "_NET_WM_STATE", stateRemove, hidden, 0, fromPager) &&
           sendToRoot(window, "_NET_ACTIVE_WINDOW", fromPager, XCB_CURRENT_TIME, 0);
}

bool EwmhWindowCommands::close(std::uint32_t window)
{
    if (server_.hasWindowManager())
        return sendToRoot(window, "_NET_CLOSE_WINDOW", XCB_CURRENT_TIME, fromPager);
    // Without a manager, only a window that takes the delete protocol can be asked to close.
    xcb_connection_t* c = display_->xcb();
    const auto protocolsAtom = std::uint32_t(display_->atom("WM_PROTOCOLS"));
    const auto deleteAtom = std::uint32_t(display_->atom("WM_DELETE_WINDOW"));
    // A window without WM_PROTOCOLS, or without WM_DELETE_WINDOW among them, answers false and
    // gets no message.
    const auto protocols = cardinals(takeProperty(c, askProperty(c, window, protocolsAtom, XCB_ATOM_ATOM)).get());
    if (!protocols || std::find(protocols->begin(), protocols->end(), deleteAtom) == protocols->end())
        return false;
    // The delete message goes to the window itself with no event mask, so only the client that
    // selected nothing special, its owner, gets it. Its type is WM_PROTOCOLS and its first word
    // the delete atom.
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocolsAtom;
    event.data.data32[0] = deleteAtom;
    event.data.data32[1] = XCB_CURRENT_TIME;
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event))));
    return !error;
}

} // namespace amb::x11
