/*
 * Builds a shared-memory XImage. `create` makes the image header, then a private SysV segment
 * sized to its rows, attaches it to this process and to the server, and marks it for removal.
 * `read` has the server copy a drawable into the segment. The destructor undoes each step that
 * succeeded, using the Segment's id, address and attached flag.
 */
#include "Platform/X11/XShmImage.h"

#include "Platform/X11/XErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace amb::x11 {

struct XShmImage::Segment {
    XShmSegmentInfo info{};
    bool attached = false;
};

std::unique_ptr<XShmImage> XShmImage::create(std::shared_ptr<XDisplay> display, int width, int height,
                                             void* visualOrNull, int depth)
{
    // Zero or negative sizes and servers without MIT-SHM are refused before anything is allocated.
    if (!display || width <= 0 || height <= 0 || !display->hasShm())
        return nullptr;
    Display* dpy = display->get();
    const int screen = DefaultScreen(dpy);
    std::unique_ptr<XShmImage> result(new XShmImage());
    result->display_ = display;
    result->segment_ = std::make_unique<Segment>();
    auto& info = result->segment_->info;
    // -1 tells the destructor that no segment exists when creation stops early; each early return
    // destroys result, which undoes only what was set up.
    info.shmid = -1;
    auto* visual = static_cast<Visual*>(visualOrNull);
    // Without a visual, the screen's default visual and depth replace the depth passed in.
    if (!visual) {
        visual = DefaultVisual(dpy, screen);
        depth = DefaultDepth(dpy, screen);
    }
    result->image_ = XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap,
                                     nullptr, &info, unsigned(width), unsigned(height));
    // Only 32 bits per pixel is accepted, so every pixel is four bytes.
    if (!result->image_ || result->image_->bits_per_pixel != 32)
        return nullptr;
    // Size is the padded row length times the height, e.g. 7680 bytes per row × 1080 rows =
    // 8,294,400 bytes.
    info.shmid = shmget(IPC_PRIVATE, size_t(result->image_->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
    if (info.shmid < 0)
        return nullptr;
    info.shmaddr = result->image_->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    // shmat signals failure with (void*)-1; the address is cleared so the destructor does not
    // detach it.
    if (info.shmaddr == reinterpret_cast<char*>(-1)) {
        info.shmaddr = result->image_->data = nullptr;
        return nullptr;
    }
    info.readOnly = False;
    // The trap syncs, so a server that cannot map the segment is noticed here and no image is
    // returned.
    XErrorTrap trap(dpy);
    XShmAttach(dpy, &info);
    if (trap.sync())
        return nullptr;
    result->segment_->attached = true;
    // Marked for removal now, so the segment goes away with the last attachment even if this process dies.
    shmctl(info.shmid, IPC_RMID, nullptr);
    return result;
}

XShmImage::~XShmImage()
{
    if (!display_)
        return;
    Display* dpy = display_->get();
    auto& info = segment_->info;
    // The server is told to let go before this process detaches its own mapping.
    if (segment_->attached) {
        XErrorTrap trap(dpy);
        XShmDetach(dpy, &info);
    }
    if (info.shmaddr)
        shmdt(info.shmaddr);
    // A segment the server never attached was not yet marked for removal, so it is removed here.
    if (info.shmid >= 0 && !segment_->attached)
        shmctl(info.shmid, IPC_RMID, nullptr);
    if (image_) {
        image_->data = nullptr; // not Xlib's to free
        XDestroyImage(image_);
    }
}

const unsigned char* XShmImage::data() const
{
    return reinterpret_cast<const unsigned char*>(image_->data);
}

int XShmImage::width() const
{
    return image_->width;
}

int XShmImage::height() const
{
    return image_->height;
}

int XShmImage::bytesPerRow() const
{
    return image_->bytes_per_line;
}

bool XShmImage::read(unsigned long drawable, int x, int y)
{
    Display* dpy = display_->get();
    // No sync on exit: XShmGetImage waits for its reply, so its error has arrived by then, which
    // saves a round trip per frame.
    XErrorTrap trap(dpy, false);
    const Bool ok = XShmGetImage(dpy, drawable, image_, x, y, AllPlanes);
    return ok && !trap.failed();
}

} // namespace amb::x11
