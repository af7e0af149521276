#pragma once

#include "Platform/X11/XDisplay.h"

#include <memory>

struct _XImage;

namespace amb::x11 {

// A shared-memory image of one size on one display: the server writes into it with XShmGetImage.
// The segment is detached when the object dies, on whatever thread that happens.
class XShmImage {
public:
    // An image of `visual` (an Xlib Visual*) and `depth` (the screen's default when `visual` is null); nullptr when shared memory
    // cannot be set up (also when the server refuses it, as one on another machine does).
    static std::unique_ptr<XShmImage> create(std::shared_ptr<XDisplay> display, int width, int height,
                                             void* visual = nullptr, int depth = 0);
    ~XShmImage();
    XShmImage(const XShmImage&) = delete;
    XShmImage& operator=(const XShmImage&) = delete;

    _XImage* image() const { return image_; }
    const unsigned char* data() const;
    int width() const;
    int height() const;
    int bytesPerRow() const;
    // Reads width × height of the drawable from (x, y) on into the image; false when the server refused (also
    // when the rectangle reaches outside the drawable).
    bool read(unsigned long drawable, int x = 0, int y = 0);

private:
    XShmImage() = default;
    std::shared_ptr<XDisplay> display_;
    _XImage* image_ = nullptr;
    struct Segment;
    std::unique_ptr<Segment> segment_;
};

} // namespace amb::x11
