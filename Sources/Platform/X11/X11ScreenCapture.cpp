#include "Platform/X11/X11ScreenCapture.h"

#include "AmbCore/Support/MonoClock.h"
#include "Platform/X11/XErrorTrap.h"
#include "Platform/X11/XShmImage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace amb::x11 {
namespace {

// Copies an XImage of 32 bits per pixel into memory of its own.
std::optional<GrabbedImage> copied(const XImage& image)
{
    if (image.bits_per_pixel != 32 || image.width <= 0 || image.height <= 0)
        return std::nullopt;
    const int bytesPerRow = image.width * 4;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t(bytesPerRow) * std::size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        std::memcpy(pixels->data() + std::size_t(y) * std::size_t(bytesPerRow),
                    image.data + std::size_t(y) * std::size_t(image.bytes_per_line), std::size_t(bytesPerRow));
    return GrabbedImage {pixels, pixels->data(), image.width, image.height, bytesPerRow};
}

// One region of the root window on a thread of its own. X tells no one when the framebuffer changes, so the
// thread reads the region every millisecond and hands on a frame only when its pixels changed (or once a second
// while they do not), never sooner than the minimum interval after the last one: a change is stamped within a
// millisecond of when the screen showed it, not up to a whole interval late.
class X11RegionStream final : public ScreenRegionStream {
public:
    X11RegionStream(std::shared_ptr<XDisplay> display, const ScreenArea& region, double maxRate,
                    ScreenCapture::OnFrame onFrame)
        : display_(std::move(display)), region_(region),
          interval_(std::chrono::duration_cast<std::chrono::nanoseconds>(
              std::chrono::duration<double>(1.0 / std::clamp(maxRate, 1.0, 1000.0)))),
          onFrame_(std::move(onFrame))
    {
        // The first read happens here, so that a screen that cannot be read fails the start.
        if (!readOnce(true))
            throw std::runtime_error("the X server refused to read the screen region");
        thread_ = std::thread([this] { loop(); });
    }

    ~X11RegionStream() override
    {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void setRegion(const ScreenArea& region) override
    {
        std::lock_guard guard(lock_);
        region_ = region;
    }

private:
    static constexpr auto pollInterval = std::chrono::milliseconds(1);
    static constexpr auto idleInterval = std::chrono::seconds(1);

    // Reads the region and hands it on when `always` or when it differs from the frame handed on last.
    bool readOnce(bool always)
    {
        ScreenArea region;
        {
            std::lock_guard guard(lock_);
            region = region_;
        }
        if (region.width <= 0 || region.height <= 0)
            return false;
        Display* dpy = display_->get();
        const unsigned long root = display_->root();
        if (sharedMemory_ && (!image_ || image_->width() != region.width || image_->height() != region.height)) {
            image_ = XShmImage::create(display_, region.width, region.height);
            sharedMemory_ = image_ != nullptr;
        }
        if (sharedMemory_) {
            if (!image_->read(root, region.x, region.y))
                return false;
            const std::uint64_t time = MonoClock::nowNs();
            return handOn(GrabbedImage {nullptr, image_->data(), image_->width(), image_->height(),
                                        image_->bytesPerRow()},
                          time, always);
        }
        XErrorTrap trap(dpy, false);
        XImage* plain = XGetImage(dpy, root, region.x, region.y, unsigned(region.width), unsigned(region.height),
                                  AllPlanes, ZPixmap);
        const std::uint64_t time = MonoClock::nowNs();
        if (!plain)
            return false;
        const auto image = copied(*plain);
        XDestroyImage(plain);
        if (!image)
            return false;
        return handOn(*image, time, always);
    }

    bool handOn(const GrabbedImage& image, std::uint64_t time, bool always)
    {
        const std::uint8_t* bytes = image.data;
        const std::size_t size = std::size_t(image.bytesPerRow) * std::size_t(image.height);
        const bool changed = last_.size() != size || !std::equal(last_.begin(), last_.end(), bytes);
        if (!changed && !always)
            return false;
        if (changed)
            last_.assign(bytes, bytes + size);
        onFrame_(image, time);
        return true;
    }

    void loop()
    {
        using Clock = std::chrono::steady_clock;
        auto delivered = Clock::now();
        for (;;) {
            const auto next = std::max(delivered + interval_, Clock::now() + pollInterval);
            {
                std::unique_lock guard(lock_);
                if (wake_.wait_until(guard, next, [this] { return stopping_; }))
                    return;
            }
            // A region moved partly off the screen reads nothing until it is back.
            const auto now = Clock::now();
            if (readOnce(now - delivered >= idleInterval))
                delivered = now;
        }
    }

    const std::shared_ptr<XDisplay> display_;
    std::mutex lock_;
    std::condition_variable wake_;
    ScreenArea region_;
    bool stopping_ = false;
    const std::chrono::nanoseconds interval_;
    const ScreenCapture::OnFrame onFrame_;
    // Used by the stream's thread only (and by the constructor before it starts).
    bool sharedMemory_ = true;
    std::unique_ptr<XShmImage> image_;
    std::vector<std::uint8_t> last_;
    std::thread thread_;
};

} // namespace

X11ScreenCapture::X11ScreenCapture(std::shared_ptr<XDisplay> display) : display_(std::move(display)) {}

std::string X11ScreenCapture::displayName() const
{
    return display_ ? DisplayString(display_->get()) : "";
}

std::optional<ScreenArea> X11ScreenCapture::screen() const
{
    if (!display_)
        return std::nullopt;
    Display* dpy = display_->get();
    const int screen = DefaultScreen(dpy);
    return ScreenArea {0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
}

std::optional<ScreenArea> X11ScreenCapture::windowArea(std::uint64_t nativeWindow) const
{
    if (!display_ || nativeWindow == 0)
        return std::nullopt;
    Display* dpy = display_->get();
    XErrorTrap trap(dpy, false);
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(dpy, Window(nativeWindow), &attributes) || trap.failed())
        return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(dpy, Window(nativeWindow), display_->root(), 0, 0, &x, &y, &child) || trap.failed())
        return std::nullopt;
    return ScreenArea {x, y, attributes.width, attributes.height};
}

std::optional<GrabbedImage> X11ScreenCapture::grabWindow(std::uint64_t nativeWindow) const
{
    const auto area = windowArea(nativeWindow);
    if (!area || area->width <= 0 || area->height <= 0)
        return std::nullopt;
    Display* dpy = display_->get();
    XErrorTrap trap(dpy, false);
    XImage* image = XGetImage(dpy, Window(nativeWindow), 0, 0, unsigned(area->width), unsigned(area->height), AllPlanes,
                              ZPixmap);
    if (!image)
        return std::nullopt;
    auto result = copied(*image);
    XDestroyImage(image);
    return result;
}

std::unique_ptr<ScreenRegionStream> X11ScreenCapture::watch(const ScreenArea& region, double maxRate, OnFrame onFrame)
{
    if (!display_)
        throw std::runtime_error("no X display to read");
    return std::make_unique<X11RegionStream>(display_, region, maxRate, std::move(onFrame));
}

} // namespace amb::x11
