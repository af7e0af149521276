#include "Platform/X11/X11WindowGrabber.h"

#include "Platform/X11/XErrorTrap.h"
#include "Platform/X11/XWindows.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

#include <stdexcept>

namespace amb {

bool WindowGrabber::x11Available(const std::string& display)
{
    auto opened = x11::XDisplay::open(display);
    return opened && opened->hasComposite() && opened->hasDamage();
}

std::unique_ptr<WindowGrabber> WindowGrabber::openX11(std::uint32_t window, const std::string& display)
{
    auto opened = x11::XDisplay::open(display);
    if (!opened || !x11::windowExists(opened->get(), window))
        return nullptr;
    return std::make_unique<x11::X11WindowGrabber>(std::move(opened), window);
}

} // namespace amb

namespace amb::x11 {

X11WindowGrabber::X11WindowGrabber(std::shared_ptr<XDisplay> display, unsigned long window)
    : display_(std::move(display)), window_(window)
{
    Display* dpy = display_->get();
    if (!display_->hasComposite() || !display_->hasDamage(&damageEventBase_) || !display_->hasShm())
        throw std::runtime_error("the display lacks Composite, DAMAGE or MIT-SHM");
    XErrorTrap trap(dpy);
    XSelectInput(dpy, window_, StructureNotifyMask);
    XCompositeRedirectWindow(dpy, window_, CompositeRedirectAutomatic);
    damage_ = XDamageCreate(dpy, window_, XDamageReportNonEmpty);
    if (trap.sync()) {
        if (damage_) {
            XDamageDestroy(dpy, damage_);
            damage_ = 0;
        }
        throw std::runtime_error("X error " + std::to_string(trap.errorCode()) + " while redirecting the window");
    }
    if (auto geometry = windowGeometry(dpy, window_))
        size_ = {geometry->width, geometry->height};
}

X11WindowGrabber::~X11WindowGrabber()
{
    Display* dpy = display_->get();
    XErrorTrap trap(dpy);
    freePixmap();
    if (!gone_) {
        if (damage_)
            XDamageDestroy(dpy, damage_);
        XCompositeUnredirectWindow(dpy, window_, CompositeRedirectAutomatic);
        XSelectInput(dpy, window_, NoEventMask);
    }
}

int X11WindowGrabber::changeFd() const
{
    return ConnectionNumber(display_->get());
}

void X11WindowGrabber::freePixmap()
{
    if (pixmap_) {
        XFreePixmap(display_->get(), pixmap_);
        pixmap_ = 0;
    }
}

void X11WindowGrabber::drainEvents()
{
    Display* dpy = display_->get();
    while (XPending(dpy)) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == damageEventBase_ + XDamageNotify) {
            dirty_ = true;
            continue;
        }
        switch (event.type) {
        case ConfigureNotify:
            if (event.xconfigure.window == window_) {
                const Size size{event.xconfigure.width, event.xconfigure.height};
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
}

bool X11WindowGrabber::ensurePixmap()
{
    if (!needPixmap_ && pixmap_)
        return true;
    Display* dpy = display_->get();
    XErrorTrap trap(dpy);
    freePixmap();
    const Pixmap pixmap = XCompositeNameWindowPixmap(dpy, window_);
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    const bool sized = XGetGeometry(dpy, pixmap, &root, &x, &y, &width, &height, &border, &depth);
    if (trap.sync() || !sized) {
        // An unmapped window has no pixmap until it is mapped again.
        if (pixmap && !trap.failed())
            XFreePixmap(dpy, pixmap);
        return false;
    }
    pixmap_ = pixmap;
    pixmapSize_ = {int(width), int(height)};
    needPixmap_ = false;
    return true;
}

std::shared_ptr<XShmImage> X11WindowGrabber::freeImage(int width, int height)
{
    std::erase_if(images_, [&](const auto& image) {
        return image.use_count() == 1 && (image->width() != width || image->height() != height);
    });
    for (const auto& image : images_)
        if (image.use_count() == 1 && image->width() == width && image->height() == height)
            return image;
    if (images_.size() >= imagesInFlight)
        return nullptr;
    std::shared_ptr<XShmImage> made = XShmImage::create(display_, width, height);
    if (made)
        images_.push_back(made);
    return made;
}

WindowGrabber::Result X11WindowGrabber::grab(bool force)
{
    drainEvents();
    if (gone_)
        return {Outcome::windowGone, {}};
    if (!dirty_ && !force)
        return {};
    if (!ensurePixmap()) {
        if (!windowExists(display_->get(), window_))
            gone_ = true;
        return {gone_ ? Outcome::windowGone : Outcome::unchanged, {}};
    }
    auto image = freeImage(pixmapSize_.width, pixmapSize_.height);
    if (!image)
        return {};
    // Damage after this point marks the next frame dirty; any error arrives with the read's reply.
    XDamageSubtract(display_->get(), damage_, None, None);
    dirty_ = false;
    if (!image->read(pixmap_)) {
        needPixmap_ = true;
        dirty_ = true;
        if (!windowExists(display_->get(), window_))
            gone_ = true;
        return {gone_ ? Outcome::windowGone : Outcome::unchanged, {}};
    }
    GrabbedImage grabbed;
    grabbed.data = image->data();
    grabbed.width = image->width();
    grabbed.height = image->height();
    grabbed.bytesPerRow = image->bytesPerRow();
    grabbed.owner = std::move(image);
    return {Outcome::frame, std::move(grabbed)};
}

} // namespace amb::x11
