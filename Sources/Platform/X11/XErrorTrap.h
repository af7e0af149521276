#pragma once

typedef struct _XDisplay Display;

namespace amb::x11 {

int handleXError(Display* display, void* event);

// Collects X protocol errors of the requests this thread makes on one display while it lives, instead of Xlib's
// default of ending the process. The display is shared between threads: the trap holds it (XLockDisplay), so
// its requests' errors arrive on this thread and no other thread's errors land here. Errors arrive
// asynchronously: call `sync()` before asking `failed()`. Traps nest; errors no trap watches are logged and
// otherwise ignored.
class XErrorTrap {
public:
    // `syncOnExit` false is for traps around round-trip requests only, whose errors have all arrived when the
    // request returns; it saves a round trip on hot paths.
    explicit XErrorTrap(Display* display, bool syncOnExit = true);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to have handled every request sent so far, then reports whether one failed.
    bool sync();
    bool failed() const { return errorCode_ != 0; }
    int errorCode() const { return errorCode_; }
    void reset() { errorCode_ = 0; }

    // Replaces Xlib's process-ending handlers once per process; XDisplay::open calls it.
    static void installHandler();

private:
    friend int handleXError(Display*, void*);
    Display* display_;
    XErrorTrap* previous_;
    bool syncOnExit_;
    unsigned long firstRequest_;
    int errorCode_ = 0;
};

} // namespace amb::x11
