#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace amb {

// Pixels of one grabbed window image, 32-bit B, G, R, X per pixel. `owner` keeps the memory valid; the
// grabber does not reuse it while anyone holds `owner`.
struct GrabbedImage {
    std::shared_ptr<const void> owner;
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
};

// Reads the contents of one window, also while other windows cover it. Created and then used from one thread
// (the capture queue); images may be released on any thread.
class WindowGrabber {
public:
    enum class Outcome { frame, unchanged, windowGone };
    struct Result {
        Outcome outcome = Outcome::unchanged;
        GrabbedImage image;
    };
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };

    virtual ~WindowGrabber() = default;

    // The window's content size as last seen.
    virtual Size windowSize() const = 0;
    // Whether news arrived since the last image (a change, a resize, the window's end): a `grab` now would
    // bring a new image or the end. Takes in what its factory's `takeNews` read; asks the server nothing.
    virtual bool changed() const = 0;
    // A new image when the window changed since the last one (or `force`); `unchanged` when nothing changed or
    // no free image memory is left (the consumer holds them all); `windowGone` once the window was destroyed.
    virtual Result grab(bool force) = 0;
};

// Opens grabbers on one window system, all served by one capture thread: it polls `changeFd`, calls `takeNews`
// and asks each grabber whether it `changed`. The factory and its grabbers are used from that thread (and from
// the thread that opens a grabber, before handing it over).
class WindowGrabberFactory {
public:
    virtual ~WindowGrabberFactory() = default;

    // Whether windows can be captured at all.
    virtual bool available() const = 0;
    // A grabber for window `window`; nullptr when no such window exists. Throws std::runtime_error with the
    // system's reason when the window exists but cannot be captured.
    virtual std::unique_ptr<WindowGrabber> open(std::uint32_t window) = 0;
    // A descriptor that turns readable when news of any window may have arrived; -1 when there is none.
    virtual int changeFd() const = 0;
    // Reads that news and hands it to the grabbers it concerns.
    virtual void takeNews() = 0;
};

} // namespace amb
