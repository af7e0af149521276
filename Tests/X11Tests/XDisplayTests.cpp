// GoogleTest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include "AmbCore/Wire/KeyCodes.h"
#include "AmbStream/Capture/WindowCapture.h"
#include "AmbStream/Input/InputInjector.h"
#include "Platform/X11/X11Platform.h"
#include "Platform/X11/XDisplay.h"
#include "Support/X11/X11TestSupport.h"

#include <X11/Xlib.h>

#include <atomic>

using amb::PasteboardType;
using namespace amb::test;

TEST(XDisplay, CaptureInputAndClipboardWorkTogetherOnOneConnection)
{
    PatternWindow pattern(1, 30);
    const int before = amb::x11::XDisplay::openConnections();
    auto display = amb::x11::XDisplay::shared(testDisplay());
    ASSERT_TRUE(display);
    EXPECT_EQ(amb::x11::XDisplay::shared(testDisplay()), display);

    // Capture on the capture thread, the clipboard on its own thread, input from this one: all on `display`.
    std::atomic<int> frames{0};
    std::atomic<bool> white{false};
    amb::WindowCapture capture(std::make_shared<amb::CaptureThread>(amb::x11::grabberFactory(display)),
                               pattern.window, 60, 1, [&](const amb::PixelBufferRef& buffer, const amb::FrameGeometry&) {
                                   white = buffer->row(72)[72 * 4 + 1] > 160;
                                   frames += 1;
                               });
    capture.start();
    auto board = amb::x11::makePasteboard(display);
    ASSERT_TRUE(board);
    amb::InputInjector injector(amb::InputInjector::Mode::hid, amb::x11::posterFactory(display));
    EXPECT_EQ(amb::x11::XDisplay::openConnections() - before, 1);

    XConnection x;
    XSetInputFocus(x.display, pattern.window, RevertToParent, CurrentTime);
    XSync(x.display, False);
    amb::InputEvent key;
    key.kind = amb::InputEvent::Kind::keyDown;
    key.keyCode = amb::keys::f1;
    key.windowID = pattern.window;
    ASSERT_TRUE(injector.inject(key, {}, 0));
    EXPECT_TRUE(waitFor([&] { return white.load(); }));

    // Another application copies while the capture runs; this side reads it.
    auto otherApp = amb::x11::makePasteboard(amb::x11::XDisplay::open(testDisplay()));
    const amb::Bytes text = {'s', 'h', 'a', 'r', 'e', 'd'};
    otherApp->write({{PasteboardType::plainText, text}});
    EXPECT_EQ(board->data(PasteboardType::plainText, readDeadline()), text);

    key.kind = amb::InputEvent::Kind::keyUp;
    ASSERT_TRUE(injector.inject(key, {}, 0));
    EXPECT_TRUE(waitFor([&] { return !white.load(); }));
    EXPECT_GT(frames.load(), 1);

    // Atoms are interned once and agree with what the server gives any client.
    EXPECT_EQ(display->atom("CLIPBOARD"), XInternAtom(x.display, "CLIPBOARD", False));
    EXPECT_EQ(display->atomName(display->atom("AMB_SELECTION")), "AMB_SELECTION");
    capture.stop();
}
