#pragma once

#include "Platform/X11/XAtomCache.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

typedef struct _XDisplay Display;
union _XEvent;
struct xcb_connection_t;

namespace amb::x11 {

// One Xlib connection, shared by every component of the process that works on the display (capture, input,
// clipboard, window queries) and closed when the last holder lets go. Any thread may issue requests. Events
// go to the components that listen for their window: whichever thread calls `dispatch()` reads what has
// arrived and hands each event to the listeners of its window. Listeners run on that thread, under the
// dispatch lock: they only take the event in and wake their owner, and never call back into the display.
class XDisplay : public std::enable_shared_from_this<XDisplay> {
public:
    using Listener = std::function<void(const _XEvent& event)>;

    // The process's connection to `name` ($DISPLAY when empty), opened on first use; nullptr when the display
    // cannot be opened.
    static std::shared_ptr<XDisplay> shared(const std::string& name = {});
    // A connection of its own (tests stand in for a second application with one); nullptr when it cannot open.
    static std::shared_ptr<XDisplay> open(const std::string& name = {});
    // A holder of a connection someone else opened and closes (after this holder is gone).
    static std::shared_ptr<XDisplay> wrap(Display* display);
    // Connections this process opened that are still open.
    static int openConnections();

    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    Display* get() const { return display_; }
    // The same connection for XCB requests.
    xcb_connection_t* xcb() const;
    unsigned long root() const;
    // Readable when the server sent something; poll it, then call `dispatch()`.
    int fd() const;

    // Interned atoms, looked up once per process.
    unsigned long atom(const std::string& name) { return atoms_.get(name); }
    std::string atomName(unsigned long atom) { return atoms_.name(atom); }

    // Whether the server offers the extension (Composite, XTEST, MIT-SHM, DAMAGE, XFIXES).
    bool hasComposite() const;
    bool hasXTest() const;
    bool hasShm() const;
    bool hasDamage(int* eventBase = nullptr) const;
    bool hasXFixes(int* eventBase = nullptr) const;

    // Stops the listener when destroyed; destroy it before what the listener touches.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept { *this = std::move(other); }
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription() { reset(); }
        void reset();

    private:
        friend class XDisplay;
        std::weak_ptr<XDisplay> display_;
        std::uint64_t id_ = 0;
    };
    // Hands every event of `window` to `listener` until the subscription dies. Not from inside a listener.
    Subscription listen(unsigned long window, Listener listener);

    // Reads every event that has arrived and hands it to its window's listeners. Not from inside a listener or
    // an XErrorTrap; call it after requests that wait for a reply, which may have read events on the way.
    void dispatch();

private:
    XDisplay(Display* display, bool owned);

    Display* display_;
    bool owned_;
    XAtomCache atoms_;
    std::mutex dispatchMutex_; // one reader at a time, so events keep their order
    std::mutex listenersMutex_;
    std::multimap<unsigned long, std::pair<std::uint64_t, Listener>> listeners_;
    std::uint64_t nextId_ = 1;
    static std::atomic<int> open_;
};

} // namespace amb::x11
