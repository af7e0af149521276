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
    // A descriptor that turns readable when news of the window (a change, a resize) arrives; any thread may poll
    // it, only the grabbing thread reads it (through `grab`). -1 when there is none.
    virtual int changeFd() const = 0;
    // A new image when the window changed since the last one (or `force`); `unchanged` when nothing changed or
    // no free image memory is left (the consumer holds them all); `windowGone` once the window was destroyed.
    virtual Result grab(bool force) = 0;

    // Whether windows can be captured on the display: it opens and offers Composite.
    static bool x11Available(const std::string& display = {});
    // A grabber for the X window `window`; nullptr when the display cannot be opened or no such window exists.
    // Throws std::runtime_error with the system's reason when the window exists but cannot be redirected.
    static std::unique_ptr<WindowGrabber> openX11(std::uint32_t window, const std::string& display = {});
};

} // namespace amb
