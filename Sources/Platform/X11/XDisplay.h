#pragma once

#include <memory>
#include <string>

typedef struct _XDisplay Display;

namespace amb::x11 {

// One Xlib connection, closed when the last holder lets go. Xlib connections are not shared between
// threads here: each component opens its own and uses it from one thread at a time.
class XDisplay {
public:
    // Opens `name`, or $DISPLAY when empty; nullptr when the display cannot be opened.
    static std::shared_ptr<XDisplay> open(const std::string& name = {});
    // A holder of a connection someone else opened and closes (after this holder is gone).
    static std::shared_ptr<XDisplay> wrap(Display* display);

    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    Display* get() const { return display_; }
    unsigned long root() const;

    // Whether the server offers the extension (Composite, XTEST, MIT-SHM, DAMAGE, XFIXES).
    bool hasComposite() const;
    bool hasXTest() const;
    bool hasShm() const;
    bool hasDamage(int* eventBase = nullptr) const;
    bool hasXFixes(int* eventBase = nullptr) const;

private:
    XDisplay(Display* display, bool owned) : display_(display), owned_(owned) {}
    Display* display_;
    bool owned_;
};

} // namespace amb::x11
