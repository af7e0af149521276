// GoogleTest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include "Platform/Capture/WindowGrabber.h"
#include "X11TestSupport.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <memory>

using amb::GrabbedImage;
using amb::WindowGrabber;
using namespace amb::test;

namespace {

// Luma of one pixel of a grabbed image.
int luma(const GrabbedImage& image, int x, int y)
{
    const auto* p = image.data + y * image.bytesPerRow + x * 4;
    return int(0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0]);
}

// The background grey, read at two places the moving bar cannot cover at once.
int background(const GrabbedImage& image)
{
    return std::min(luma(image, 20, 300), luma(image, 420, 300));
}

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

TEST(WindowGrabber, RefusesWindowsThatDoNotExist)
{
    ASSERT_TRUE(WindowGrabber::x11Available(testDisplay()));
    EXPECT_EQ(WindowGrabber::openX11(0, testDisplay()), nullptr);
    EXPECT_EQ(WindowGrabber::openX11(0x7ffffff0, testDisplay()), nullptr);
    EXPECT_EQ(WindowGrabber::openX11(1, ":987"), nullptr); // no such display
}

TEST(WindowGrabber, ReadsCoveredMovedAndResizedWindowsUntilTheyVanish)
{
    PatternWindow pattern(1, 30);
    auto grabber = WindowGrabber::openX11(pattern.window, testDisplay());
    ASSERT_TRUE(grabber);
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
    XMoveWindow(x.display, pattern.window, 50, 60);
    XSync(x.display, False);
    auto covered = grabFrame(*grabber);
    ASSERT_EQ(covered.outcome, WindowGrabber::Outcome::frame);
    EXPECT_NEAR(background(covered.image), 48, 2);

    XResizeWindow(x.display, pattern.window, 700, 450);
    XSync(x.display, False);
    ASSERT_TRUE(waitFor([&] {
        auto result = grabber->grab(false);
        return result.outcome == WindowGrabber::Outcome::frame && result.image.width == 700 && result.image.height == 450;
    }));
    EXPECT_EQ(grabber->windowSize(), (WindowGrabber::Size{700, 450}));

    // Images held by the consumer are not overwritten; with all of them held, grabbing waits.
    std::vector<WindowGrabber::Result> held;
    for (int i = 0; i < 8 && held.size() < 3; ++i) {
        auto result = grabber->grab(true);
        if (result.outcome == WindowGrabber::Outcome::frame)
            held.push_back(result);
    }
    EXPECT_EQ(grabber->grab(true).outcome, WindowGrabber::Outcome::unchanged);
    held.clear();
    EXPECT_EQ(grabber->grab(true).outcome, WindowGrabber::Outcome::frame);

    XDestroyWindow(x.display, cover);
    pattern.process.stop();
    EXPECT_TRUE(waitFor([&] { return grabber->grab(true).outcome == WindowGrabber::Outcome::windowGone; }));
    EXPECT_EQ(grabber->grab(false).outcome, WindowGrabber::Outcome::windowGone);
}

TEST(WindowGrabber, ReadsOnlyTheContentOfAManagedWindow)
{
    WindowManager manager;
    PatternWindow pattern(1, 30);
    XConnection x;
    // The manager frames the window; wait until it is reparented.
    ASSERT_TRUE(waitFor([&] {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(x.display, pattern.window, &root, &parent, &children, &count);
        if (children)
            XFree(children);
        return parent != root;
    }));
    auto grabber = WindowGrabber::openX11(pattern.window, testDisplay());
    ASSERT_TRUE(grabber);
    auto frame = grabFrame(*grabber);
    ASSERT_EQ(frame.outcome, WindowGrabber::Outcome::frame);
    EXPECT_EQ(frame.image.width, 640);
    EXPECT_EQ(frame.image.height, 400);
    EXPECT_NEAR(background(frame.image), 48, 2);
    EXPECT_LT(luma(frame.image, 72, 72), 20);
}
