/*
 * Reads an X window's contents into 0xRRGGBB values, row by row, and compares them per channel.
 * difference averages the gaps over the shared area, and shows checks every pixel of a rectangle
 * against one colour. read installs a no-op error handler around the attribute query and the image
 * grab, and syncs before restoring it. Errors from a window that vanished are therefore absorbed
 * and read simply returns nothing.
 */
#include "WindowPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace amb::test {

namespace {

int channelDifference(std::uint32_t a, std::uint32_t b, int shift)
{
    // One 8-bit channel is picked by shift: 16 is red, 8 is green and 0 is blue. For example, with
    // shift 16, 0x20c040 against 0x30c040 gives 32 against 48, a difference of 16.
    return std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff));
}

// Swallows the BadMatch of a window that went away between the check and the read.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

std::optional<WindowPixels> WindowPixels::read(Display* display, unsigned long window)
{
    XWindowAttributes attributes {};
    auto* previous = XSetErrorHandler(ignoreErrors);
    // Only mapped, viewable windows are grabbed; any other window yields nullopt without an image
    // request.
    const bool viewable = XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    XImage* image = viewable ? XGetImage(display, window, 0, 0, unsigned(attributes.width),
                                         unsigned(attributes.height), AllPlanes, ZPixmap)
                             : nullptr;
    // The sync must happen before the old handler returns, so that errors for these requests
    // arrive while ignoreErrors is still installed.
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!image)
        return std::nullopt;
    WindowPixels pixels;
    pixels.width = image->width;
    pixels.height = image->height;
    pixels.rgb.reserve(std::size_t(pixels.width) * std::size_t(pixels.height));
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            pixels.rgb.push_back(std::uint32_t(XGetPixel(image, x, y) & 0xffffff));
    XDestroyImage(image);
    return pixels;
}

double WindowPixels::difference(const WindowPixels& other, const QRect& ignored) const
{
    // Only the overlapping area is compared, so pictures of different sizes still give a value.
    const int w = std::min(width, other.width), h = std::min(height, other.height);
    double sum = 0;
    std::size_t count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (ignored.contains(x, y))
                continue;
            const std::uint32_t a = at(x, y), b = other.at(x, y);
            sum += channelDifference(a, b, 16) + channelDifference(a, b, 8) + channelDifference(a, b, 0);
            count += 3;
        }
    // When nothing was compared (for example, `ignored` covers the whole overlap), the result is
    // 255, the maximum, so any tolerance check fails.
    return count ? sum / double(count) : 255;
}

bool WindowPixels::shows(const QRect& area, std::uint32_t colour, int tolerance) const
{
    // An empty area, or one reaching outside the picture, is rejected before any pixel is read.
    if (area.isEmpty() || area.left() < 0 || area.top() < 0 || area.right() >= width || area.bottom() >= height)
        return false;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const std::uint32_t pixel = at(x, y);
            // Each channel is checked on its own. With tolerance 40, a red of 0x48 against 0x20
            // passes (a gap of 40), but 0x49 fails.
            if (channelDifference(pixel, colour, 16) > tolerance || channelDifference(pixel, colour, 8) > tolerance ||
                channelDifference(pixel, colour, 0) > tolerance)
                return false;
        }
    return true;
}

QPoint screenPosition(Display* display, unsigned long window)
{
    int x = 0, y = 0;
    Window child = 0;
    // The window's origin is translated to root coordinates; the child window the call also
    // returns is not used.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

} // namespace amb::test
