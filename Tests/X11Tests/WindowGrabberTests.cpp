// GoogleTest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include "Platform/Capture/WindowGrabber.h"
#include "Platform/X11/X11Platform.h"
#include "Support/X11/X11TestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>

using amb::GrabbedImage;
using amb::WindowGrabber;
using namespace amb::test;

namespace {

// Luma of one pixel of a grabbed image.
int luma(const GrabbedImage& image, int x, int y)
{
    // Pixels are 4 bytes with byte 0 blue, 1 green and 2 red; rows start every bytesPerRow bytes,
    // which may exceed width × 4.
    const auto* p = image.data + y * image.bytesPerRow + x * 4;
    // Rec. 709 weights sum to 1, so grey (48,48,48) gives about 48, truncated toward zero; hence
    // the ±2 tolerance in the checks.
    return int(0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0]);
}

// The background grey, read at two places the moving bar cannot cover at once.
int background(const GrabbedImage& image)
{
    // min keeps the darker sample, so a lighter bar over one of the two points cannot raise the
    // result.
    return std::min(luma(image, 20, 300), luma(image, 420, 300));
}

// Retries grab(false) until it reports anything but unchanged, a frame or windowGone. After
// waitFor's 5 s the last result, possibly unchanged, is returned, so callers check outcome.
WindowGrabber::Result grabFrame(WindowGrabber& grabber)
{
    WindowGrabber::Result result;
    waitFor([&] {
        result = grabber.grab(false);
        return result.outcome != WindowGrabber::Outcome::unchanged;
    });
    return result;
}

} // namespace

// open refuses window 0 and an id no window has; a factory on a display that cannot be opened
// reports unavailable and opens nothing.
TEST(WindowGrabber, RefusesWindowsThatDoNotExist)
{
    auto grabbers = amb::x11::grabberFactory(amb::x11::XDisplay::shared(testDisplay()));
    ASSERT_TRUE(grabbers->available());
    EXPECT_EQ(grabbers->open(0), nullptr);
    EXPECT_EQ(grabbers->open(0x7ffffff0), nullptr);
    auto nowhere = amb::x11::grabberFactory(amb::x11::XDisplay::shared(":987")); // no such display
    EXPECT_FALSE(nowhere->available());
    EXPECT_EQ(nowhere->open(1), nullptr);
}

TEST(WindowGrabber, ReadsCoveredMovedAndResizedWindowsUntilTheyVanish)
{
    PatternWindow pattern(1, 30);
    auto grabber = amb::x11::grabberFactory(amb::x11::XDisplay::shared(testDisplay()))->open(pattern.window);
    ASSERT_TRUE(grabber);
    // PatternWindow at scale 1 is 640 × 400, and the probe square at (72, 72) is black.
    auto first = grabFrame(*grabber);
    ASSERT_EQ(first.outcome, WindowGrabber::Outcome::frame);
    EXPECT_EQ(first.image.width, 640);
    EXPECT_EQ(first.image.height, 400);
    EXPECT_LT(luma(first.image, 72, 72), 20); // the probe square is black
    EXPECT_NEAR(background(first.image), 48, 2);

    XConnection x;
    // A window on top covers the pattern completely; its contents still arrive.
    Window cover = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 0, 0, 800, 600, 0, 0, 0xFF0000);
    XMapRaised(x.display, cover);
    // Moving the window as well means the grab must follow its new position.
    XMoveWindow(x.display, pattern.window, 50, 60);
    XSync(x.display, False);
    auto covered = grabFrame(*grabber);
    ASSERT_EQ(covered.outcome, WindowGrabber::Outcome::frame);
    EXPECT_NEAR(background(covered.image), 48, 2);

    // Early grabs after a resize may still carry the old size, so the loop waits for a frame of
    // exactly 700 × 450.
    XResizeWindow(x.display, pattern.window, 700, 450);
    XSync(x.display, False);
    ASSERT_TRUE(waitFor([&] {
        auto result = grabber->grab(false);
        return result.outcome == WindowGrabber::Outcome::frame && result.image.width == 700 && result.image.height == 450;
    }));
    EXPECT_EQ(grabber->windowSize(), (WindowGrabber::Size{700, 450}));

    // Images held by the consumer are not overwritten; with all of them held, grabbing waits.
    std::vector<WindowGrabber::Result> held;
    // Collects up to three frames within eight tries; each held Result keeps its image, and the
    // test expects three held images to leave the grabber none free.
    for (int i = 0; i < 8 && held.size() < 3; ++i) {
        auto result = grabber->grab(true);
        if (result.outcome == WindowGrabber::Outcome::frame)
            held.push_back(result);
    }
    EXPECT_EQ(grabber->grab(true).outcome, WindowGrabber::Outcome::unchanged);
    // Dropping the held Results frees their images, so the next grab produces a frame again.
    held.clear();
    EXPECT_EQ(grabber->grab(true).outcome, WindowGrabber::Outcome::frame);

    XDestroyWindow(x.display, cover);
    pattern.process.stop();
    EXPECT_TRUE(waitFor([&] { return grabber->grab(true).outcome == WindowGrabber::Outcome::windowGone; }));
    EXPECT_EQ(grabber->grab(false).outcome, WindowGrabber::Outcome::windowGone);
}

TEST(WindowGrabber, ReadsOnlyTheContentOfAManagedWindow)
{
    // The constructor returns only once openbox frames windows.
    WindowManager manager;
    PatternWindow pattern(1, 30);
    XConnection x;
    // The manager frames the window; wait until it is reparented.
    ASSERT_TRUE(waitFor([&] {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        // If XQueryTree fails, root and parent both stay 0, so the check stays false and waiting
        // continues.
        XQueryTree(x.display, pattern.window, &root, &parent, &children, &count);
        if (children)
            XFree(children);
        return parent != root;
    }));
    auto grabber = amb::x11::grabberFactory(amb::x11::XDisplay::shared(testDisplay()))->open(pattern.window);
    ASSERT_TRUE(grabber);
    auto frame = grabFrame(*grabber);
    ASSERT_EQ(frame.outcome, WindowGrabber::Outcome::frame);
    // The size is the client's 640 × 400 rather than the frame's, and (72, 72) still hits the
    // probe square, so decorations are not included.
    EXPECT_EQ(frame.image.width, 640);
    EXPECT_EQ(frame.image.height, 400);
    EXPECT_NEAR(background(frame.image), 48, 2);
    EXPECT_LT(luma(frame.image, 72, 72), 20);
}

TEST(WindowGrabber, ReadsPlainlyWithoutSharedMemory)
{
    PatternWindow pattern(1, 30);
    // sharedMemory = false forces the plain read path; the expectations match the shared-memory
    // test.
    auto grabbers = amb::x11::grabberFactory(amb::x11::XDisplay::shared(testDisplay()), {.sharedMemory = false});
    auto grabber = grabbers->open(pattern.window);
    ASSERT_TRUE(grabber);
    auto frame = grabFrame(*grabber);
    ASSERT_EQ(frame.outcome, WindowGrabber::Outcome::frame);
    EXPECT_EQ(frame.image.width, 640);
    EXPECT_EQ(frame.image.height, 400);
    EXPECT_NEAR(background(frame.image), 48, 2);
    EXPECT_LT(luma(frame.image, 72, 72), 20);
}

TEST(WindowGrabber, ReadsAWindowOfItsOwnVisualAndDepth)
{
    XConnection x;
    XVisualInfo argb{};
    // The test needs a 32-bit TrueColor visual, which differs from the root's default, so the
    // grabber must handle a window with its own visual and depth.
    ASSERT_TRUE(XMatchVisualInfo(x.display, DefaultScreen(x.display), 32, TrueColor, &argb));
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(x.display, DefaultRootWindow(x.display), argb.visual, AllocNone);
    // Read as ARGB, alpha FF, red 0x20, green 0x40, blue 0x60; the grabbed bytes are then expected
    // as 0x60, 0x40, 0x20 at p[0..2].
    attributes.background_pixel = 0xFF204060;
    attributes.border_pixel = 0;
    const Window window = XCreateWindow(x.display, DefaultRootWindow(x.display), 10, 10, 64, 48, 0, 32, InputOutput,
                                        argb.visual, CWColormap | CWBackPixel | CWBorderPixel, &attributes);
    XMapWindow(x.display, window);
    XSync(x.display, False);

    // The same window is read once through each capture path.
    for (bool sharedMemory : {true, false}) {
        auto grabbers =
            amb::x11::grabberFactory(amb::x11::XDisplay::shared(testDisplay()), {.sharedMemory = sharedMemory});
        auto grabber = grabbers->open(std::uint32_t(window));
        ASSERT_TRUE(grabber);
        // Repaints the window with its background pixel before each grab, so there are contents to
        // read.
        XClearWindow(x.display, window);
        XSync(x.display, False);
        auto frame = grabFrame(*grabber);
        ASSERT_EQ(frame.outcome, WindowGrabber::Outcome::frame) << sharedMemory;
        EXPECT_EQ(frame.image.width, 64);
        // Pixel (30, 20) lies inside the 64 × 48 window, away from its edges.
        const auto* p = frame.image.data + 20 * frame.image.bytesPerRow + 30 * 4;
        EXPECT_EQ(p[0], 0x60) << sharedMemory;
        EXPECT_EQ(p[1], 0x40);
        EXPECT_EQ(p[2], 0x20);
    }
    XDestroyWindow(x.display, window);
    // The colormap is freed only after the window that uses it is destroyed.
    XFreeColormap(x.display, attributes.colormap);
    XSync(x.display, False);
}
