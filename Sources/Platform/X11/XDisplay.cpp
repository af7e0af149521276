/*
 * Owns or borrows an Xlib connection, hands out one shared connection per display name, and routes
 * incoming events to per-window listeners. `shared` keeps weak references keyed by the resolved
 * name, so holders share one connection and the last to let go closes it through the destructor.
 * `listen` stores a listener under a fresh id in a multimap keyed by window, and the returned
 * Subscription erases that id on reset. `dispatch` drains the queue under one mutex, then runs
 * listeners under a second, so removing a listener and delivering to it exclude each other.
 */
#include "Platform/X11/XDisplay.h"

#include "Platform/X11/XErrorTrap.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <vector>

namespace amb::x11 {

// Counts owned connections only: the constructor increments it and the destructor decrements it
// after XCloseDisplay, while wrapped connections leave it untouched.
std::atomic<int> XDisplay::open_{0};

namespace {

// An empty name becomes $DISPLAY, so shared("") and shared(":0") meet under one key when DISPLAY
// is :0; with DISPLAY unset the key stays empty and XOpenDisplay receives nullptr.
std::string resolvedName(const std::string& name)
{
    if (!name.empty())
        return name;
    const char* fromEnvironment = std::getenv("DISPLAY");
    return fromEnvironment ? fromEnvironment : "";
}

} // namespace

XDisplay::XDisplay(Display* display, bool owned) : display_(display), owned_(owned), atoms_(display)
{
    if (owned_)
        open_.fetch_add(1);
}

std::shared_ptr<XDisplay> XDisplay::shared(const std::string& name)
{
    // The process's connections by display name; the last holder closes one.
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<XDisplay>> connections;
    const std::string key = resolvedName(name);
    std::lock_guard lock(mutex);
    // operator[] creates an empty weak_ptr for a new name; locking it, or an expired one, yields
    // null and falls through to opening.
    if (auto existing = connections[key].lock())
        return existing;
    auto opened = open(key);
    if (opened)
        connections[key] = opened;
    else
        connections.erase(key);
    return opened;
}

std::shared_ptr<XDisplay> XDisplay::open(const std::string& name)
{
    // Called before the first XOpenDisplay so that XInitThreads runs ahead of other Xlib calls and
    // protocol errors reach this process's handler instead of Xlib's.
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

int XDisplay::openConnections()
{
    return open_.load();
}

XDisplay::~XDisplay()
{
    // A wrapped connection is left open for its owner to close.
    if (owned_) {
        XCloseDisplay(display_);
        open_.fetch_sub(1);
    }
}

xcb_connection_t* XDisplay::xcb() const
{
    return XGetXCBConnection(display_);
}

unsigned long XDisplay::root() const
{
    return DefaultRootWindow(display_);
}

int XDisplay::fd() const
{
    return ConnectionNumber(display_);
}

XDisplay::Subscription& XDisplay::Subscription::operator=(Subscription&& other) noexcept
{
    // Without this guard a self-move would reset and drop its own listener; the move constructor
    // reaches here with an empty target, so its reset does nothing.
    if (this != &other) {
        reset();
        display_ = std::move(other.display_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void XDisplay::Subscription::reset()
{
    // Taking listenersMutex_ waits out any dispatch in progress, so the listener is not running
    // once this returns; if the display is already gone, only the id is cleared.
    if (auto display = display_.lock(); display && id_) {
        std::lock_guard lock(display->listenersMutex_);
        std::erase_if(display->listeners_, [&](const auto& entry) { return entry.second.first == id_; });
    }
    display_.reset();
    id_ = 0;
}

XDisplay::Subscription XDisplay::listen(unsigned long window, Listener listener)
{
    Subscription subscription;
    std::lock_guard lock(listenersMutex_);
    subscription.display_ = weak_from_this();
    // Ids start at 1 and only grow, so 0 marks an empty subscription and two listeners on one
    // window stay distinct.
    subscription.id_ = nextId_++;
    listeners_.emplace(window, std::make_pair(subscription.id_, std::move(listener)));
    return subscription;
}

void XDisplay::dispatch()
{
    // The queue is drained before listenersMutex_ is taken, so a thread unsubscribing is not held
    // up by reads from the server.
    std::lock_guard reading(dispatchMutex_);
    std::vector<XEvent> events;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        events.push_back(event);
    }
    if (events.empty())
        return;
    // Listeners run under the lock: once a subscription is gone, its listener is not running and never runs again.
    std::lock_guard lock(listenersMutex_);
    for (const XEvent& event : events) {
        // Events whose window has no listener are dropped.
        auto [first, last] = listeners_.equal_range(event.xany.window);
        for (auto it = first; it != last; ++it)
            it->second.second(event);
    }
}

bool XDisplay::hasComposite() const
{
    // XCompositeQueryVersion sends the version passed in and gets the server's back in the same
    // variables; a server answering 0.4 passes the check, one answering 0.1 fails it.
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
    // The extension's first event number is written even when the extension is absent; callers add
    // event offsets to it to recognise its events.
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
