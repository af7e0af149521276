/*
 * Captures one window's contents through Composite: the window is redirected offscreen, its named
 * pixmap is read into MIT-SHM images when allowed (plain XGetImage otherwise), and DAMAGE reports
 * say when a new read is worth doing. take runs on whichever thread dispatches the connection and
 * sets dirty_, needPixmap_, gone_ and size_ under mutex_. grab, on the capture thread, dispatches
 * first and then consumes those flags. Handed-out images keep their buffers alive through `owner`;
 * at most imagesInFlight of each kind are out at once, and a shared buffer is reused only while
 * the grabber holds its sole reference.
 */
#include "Platform/X11/X11WindowGrabber.h"

#include "Platform/X11/XErrorTrap.h"
#include "Platform/X11/XWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

#include <stdexcept>

namespace amb::x11 {

namespace {

// Captured images are handed on as B, G, R, X bytes: only that layout is read as it is.
bool isBgrx(int bitsPerPixel, unsigned long red, unsigned long green, unsigned long blue, int byteOrder)
{
    // With these masks and LSBFirst, a pixel 0x00RRGGBB is stored little-endian, so its bytes in
    // memory read B, G, R, X.
    return bitsPerPixel == 32 && byteOrder == LSBFirst && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF;
}

} // namespace

X11WindowGrabber::X11WindowGrabber(std::shared_ptr<XDisplay> display, unsigned long window, bool sharedMemory,
                                   std::function<void()> onNews)
    : display_(std::move(display)), window_(window), sharedMemory_(sharedMemory), onNews_(std::move(onNews))
{
    Display* dpy = display_->get();
    // hasDamage fills damageEventBase_, which take needs to recognise DamageNotify events.
    if (!display_->hasComposite() || !display_->hasDamage(&damageEventBase_))
        throw std::runtime_error("the display lacks Composite or DAMAGE");
    sharedMemory_ = sharedMemory_ && display_->hasShm();
    XWindowAttributes attributes{};
    {
        XErrorTrap trap(dpy, false);
        if (!XGetWindowAttributes(dpy, window_, &attributes) || trap.failed())
            throw std::runtime_error("the window's attributes cannot be read");
    }
    // The window's own visual and depth: an ARGB window (depth 32) differs from the screen's default.
    if (attributes.c_class == InputOnly || !attributes.visual ||
        !isBgrx(attributes.depth == 24 || attributes.depth == 32 ? 32 : attributes.depth, attributes.visual->red_mask,
                attributes.visual->green_mask, attributes.visual->blue_mask, ImageByteOrder(dpy)))
        throw std::runtime_error("the window's pixel format is not 32-bit BGRX");
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    size_ = {attributes.width, attributes.height};

    // The callback is registered before XSelectInput so that events the selection starts producing
    // already have a receiver when dispatched.
    subscription_ = display_->listen(window_, [this](const XEvent& event) { take(event); });
    XErrorTrap trap(dpy);
    XSelectInput(dpy, window_, StructureNotifyMask);
    XCompositeRedirectWindow(dpy, window_, CompositeRedirectAutomatic);
    // ReportNonEmpty sends one notify when the damage region goes from empty to non-empty, and no
    // more until XDamageSubtract empties it again.
    damage_ = XDamageCreate(dpy, window_, XDamageReportNonEmpty);
    // sync makes the errors of all three requests arrive now; since a throwing constructor runs no
    // destructor, the damage and subscription are undone by hand.
    if (trap.sync()) {
        if (damage_) {
            XDamageDestroy(dpy, damage_);
            damage_ = 0;
        }
        subscription_.reset();
        throw std::runtime_error("X error " + std::to_string(trap.errorCode()) + " while redirecting the window");
    }
}

X11WindowGrabber::~X11WindowGrabber()
{
    // Dropping the subscription first stops take from running while members are torn down.
    subscription_.reset();
    Display* dpy = display_->get();
    XErrorTrap trap(dpy);
    freePixmap();
    images_.clear();
    // Once the window is destroyed its damage and redirection no longer exist on the server, so
    // requests naming them would only fail.
    if (!gone_) {
        if (damage_)
            XDamageDestroy(dpy, damage_);
        XCompositeUnredirectWindow(dpy, window_, CompositeRedirectAutomatic);
        XSelectInput(dpy, window_, NoEventMask);
    }
}

WindowGrabber::Size X11WindowGrabber::windowSize() const
{
    std::lock_guard lock(mutex_);
    return size_;
}

bool X11WindowGrabber::changed() const
{
    std::lock_guard lock(mutex_);
    return dirty_ || gone_;
}

void X11WindowGrabber::freePixmap()
{
    if (pixmap_) {
        XFreePixmap(display_->get(), pixmap_);
        pixmap_ = 0;
    }
}

void X11WindowGrabber::take(const XEvent& event)
{
    std::lock_guard lock(mutex_);
    // Whoever dispatched (maybe not the capture thread, which then sleeps on a connection with nothing left to
    // read) tells the capture side.
    if (onNews_)
        onNews_();
    // Extension event codes start at damageEventBase_, so DamageNotify is tested before the switch
    // over core event types.
    if (event.type == damageEventBase_ + XDamageNotify) {
        dirty_ = true;
        return;
    }
    switch (event.type) {
    case ConfigureNotify:
        if (event.xconfigure.window == window_) {
            const Size size{event.xconfigure.width, event.xconfigure.height};
            // A pure move keeps the same size and pixmap; only a resize forces a new pixmap.
            if (size != size_) {
                size_ = size;
                needPixmap_ = true;
                dirty_ = true;
            }
        }
        break;
    case MapNotify:
        needPixmap_ = true;
        dirty_ = true;
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == window_)
            gone_ = true;
        break;
    default:
        break;
    }
}

bool X11WindowGrabber::ensurePixmap()
{
    {
        std::lock_guard lock(mutex_);
        if (!needPixmap_ && pixmap_)
            return true;
        // The flag is cleared before naming, so a resize or map arriving meanwhile sets it again
        // and the next grab renames.
        needPixmap_ = false;
    }
    Display* dpy = display_->get();
    XErrorTrap trap(dpy);
    freePixmap();
    const Pixmap pixmap = XCompositeNameWindowPixmap(dpy, window_);
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    const bool sized = XGetGeometry(dpy, pixmap, &root, &x, &y, &width, &height, &border, &depth);
    // On failure needPixmap_ stays set, and each later grab retries naming the pixmap.
    if (trap.sync() || !sized) {
        // An unmapped window has no pixmap until it is mapped again.
        if (pixmap && !trap.failed())
            XFreePixmap(dpy, pixmap);
        std::lock_guard lock(mutex_);
        needPixmap_ = true;
        return false;
    }
    pixmap_ = pixmap;
    pixmapSize_ = {int(width), int(height)};
    return true;
}

std::shared_ptr<XShmImage> X11WindowGrabber::freeImage(int width, int height)
{
    // A use_count of 1 means only images_ holds the buffer; for example, after a resize from
    // 800×600 to 1024×768 the idle 800×600 buffers are dropped, while ones still held by consumers
    // stay counted.
    std::erase_if(images_, [&](const auto& image) {
        return image.use_count() == 1 && (image->width() != width || image->height() != height);
    });
    for (const auto& image : images_)
        if (image.use_count() == 1 && image->width() == width && image->height() == height)
            return image;
    // nullptr with images_ non-empty means consumers hold every slot; grab then skips the frame
    // rather than giving up shared memory.
    if (images_.size() >= imagesInFlight)
        return nullptr;
    std::shared_ptr<XShmImage> made =
        XShmImage::create(display_, width, height, visual_, depth_);
    if (made)
        images_.push_back(made);
    return made;
}

std::optional<GrabbedImage> X11WindowGrabber::readPlain()
{
    // Plain images are tracked by weak_ptr only, so a slot frees itself when the consumer drops
    // its last reference.
    std::erase_if(plainImages_, [](const auto& image) { return image.expired(); });
    if (plainImages_.size() >= imagesInFlight)
        return std::nullopt;
    Display* dpy = display_->get();
    XImage* image = nullptr;
    {
        XErrorTrap trap(dpy, false);
        image = XGetImage(dpy, pixmap_, 0, 0, unsigned(pixmapSize_.width), unsigned(pixmapSize_.height), AllPlanes,
                          ZPixmap);
        if (trap.failed() && image) {
            XDestroyImage(image);
            image = nullptr;
        }
    }
    if (!image)
        return std::nullopt;
    // The deleter destroys the XImage once the grabber and every consumer have let go.
    std::shared_ptr<XImage> owner(image, [](XImage* done) { XDestroyImage(done); });
    // A pixmap's image names no visual (no channel masks): the window's visual, checked when opened, gives them.
    if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst)
        return std::nullopt;
    GrabbedImage grabbed;
    grabbed.data = reinterpret_cast<const std::uint8_t*>(image->data);
    grabbed.width = image->width;
    grabbed.height = image->height;
    grabbed.bytesPerRow = image->bytes_per_line;
    grabbed.owner = owner;
    plainImages_.push_back(grabbed.owner);
    return grabbed;
}

WindowGrabber::Result X11WindowGrabber::grab(bool force)
{
    // Dispatching first lets pending damage, resize and destroy events update the flags read just
    // below.
    display_->dispatch();
    {
        std::lock_guard lock(mutex_);
        if (gone_)
            return {Outcome::windowGone, {}};
        if (!dirty_ && !force)
            return {};
    }
    // A failed pixmap or read can mean either a briefly unmapped window or a destroyed one; asking
    // the server tells the two apart.
    auto markGoneIfDestroyed = [&] {
        const bool gone = !windowExists(display_->get(), window_);
        std::lock_guard lock(mutex_);
        gone_ = gone_ || gone;
        return Result{gone_ ? Outcome::windowGone : Outcome::unchanged, {}};
    };
    if (!ensurePixmap())
        return markGoneIfDestroyed();

    std::shared_ptr<XShmImage> image;
    if (sharedMemory_) {
        image = freeImage(pixmapSize_.width, pixmapSize_.height);
        // No image and no buffers means creation itself failed rather than every slot being busy.
        if (!image && images_.empty()) {
            // The server refused to share memory (a display on another machine): read plainly from now on.
            sharedMemory_ = false;
        } else if (!image) {
            return {};
        }
    }
    // Damage after this point marks the next frame dirty; any error arrives with the read's reply.
    XDamageSubtract(display_->get(), damage_, None, None);
    {
        std::lock_guard lock(mutex_);
        dirty_ = false;
    }
    std::optional<GrabbedImage> grabbed;
    if (image) {
        if (image->read(pixmap_)) {
            grabbed.emplace();
            grabbed->data = image->data();
            grabbed->width = image->width();
            grabbed->height = image->height();
            grabbed->bytesPerRow = image->bytesPerRow();
            grabbed->owner = std::move(image);
        }
    } else {
        grabbed = readPlain();
        // All plain slots busy is not a read failure: dirty_ is restored so the frame is taken
        // once a consumer releases one, and the pixmap is kept.
        if (!grabbed && plainImages_.size() >= imagesInFlight) {
            std::lock_guard lock(mutex_);
            dirty_ = true;
            return {};
        }
    }
    // A failed read forces a fresh pixmap and another attempt on the next grab.
    if (!grabbed) {
        {
            std::lock_guard lock(mutex_);
            needPixmap_ = true;
            dirty_ = true;
        }
        return markGoneIfDestroyed();
    }
    return {Outcome::frame, std::move(*grabbed)};
}

} // namespace amb::x11
