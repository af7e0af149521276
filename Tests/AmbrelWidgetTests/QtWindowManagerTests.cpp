/*
 * Tests of StreamWindowManager over a QtHostDesktop on the offscreen platform, with
 * StreamAgentPeer standing for the guest side of the link. Each guest window shown through the
 * manager becomes a visible top-level StreamWindow, found by its guest window ID. Frames sent by
 * the peer reach that window's view, and closing windows sends stopStream messages back to the
 * peer. The manager's coroutines are driven to completion with QCoro::waitFor, and deferred
 * deletes are flushed before checking that widgets are gone.
 */
#include "Support/App/WindowManagerFixture.h"

#include "Ambrel/Windows/QtHostDesktop.h"
#include "Ambrel/Windows/QtScreenSpace.h"
#include "Support/GuestWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QWindow>

namespace amb::mirroring {
namespace {

// Only visible windows count, so a hidden window with the same ID is not found.
StreamWindow* streamWindow(std::uint32_t guestWindowID)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<StreamWindow*>(widget); window && window->guestWindowID() == guestWindowID &&
                                                                window->isVisible())
            return window;
    return nullptr;
}

// The manager over real Qt windows on the offscreen platform.
TEST(QtWindowManager, ShowsGuestWindowsAsStreamWindowsAndFeedsTheirViews)
{
    StreamAgentPeer peer;
    auto desktop = std::make_shared<QtHostDesktop>();
    // The factory binds the desktop and returns a maker that takes the peer's link, the raw BGRA
    // codec and a zero origin.
    auto manager = StreamWindowManager::factory(desktop)(
        WindowManager::Params {peer.link(), VideoCodec::rawBGRA, QPoint(0, 0), false});

    QCoro::waitFor(manager->show(test::guestWindow(1, 700, {40, 30, 320, 200}), false));
    StreamWindow* main = streamWindow(1);
    ASSERT_NE(main, nullptr);
    // The expected rect goes through HostGeometry and QtScreenSpace::toQt. The next check pins the
    // result to the guest's own top-left point, 40, 30.
    const HostGeometry geometry({0, 0}, QtScreenSpace::screens());
    EXPECT_EQ(main->geometry(), QtScreenSpace::toQt(geometry.hostRect({40, 30, 320, 200})));
    EXPECT_EQ(main->geometry().topLeft(), QPoint(40, 30)) << "a guest point is a host point, top left";
    EXPECT_EQ(main->windowTitle(), "Window 1");
    EXPECT_FALSE(main->isPopup());

    // Window 2, given the extra argument 3, shows as a popup whose window handle is transient for
    // window 1.
    QCoro::waitFor(manager->show(test::guestWindow(2, 700, {60, 60, 100, 80}, 3), false));
    StreamWindow* menu = streamWindow(2);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isPopup());
    ASSERT_NE(menu->windowHandle(), nullptr);
    EXPECT_EQ(menu->windowHandle()->transientParent(), main->windowHandle());

    peer.sendRawFrame(1, 1);
    // spinUntil runs events until the view has shown the peer's frame.
    ASSERT_TRUE(spinUntil([&] { return main->view()->framesShown() == 1; }));
    EXPECT_EQ(main->view()->contentPointSize(), (StreamView::PointSize {4, 2}));

    // A measurement floats the window above the others and puts it back.
    HostWindow* host = manager->window(1);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->nativeID(), std::uint64_t(main->winId()));
    EXPECT_FALSE(host->isAbove());
    // setAbove changes only the window's level; the window stays visible throughout.
    host->setAbove(true);
    EXPECT_TRUE(host->isAbove());
    EXPECT_TRUE(main->isVisible()) << "the window stays shown while its level changes";
    host->setAbove(false);
    EXPECT_FALSE(host->isAbove());

    // Closing both windows hides them and sends one stopStream for each window. The messages are
    // counted after peer.sync().
    manager->close(2, false, false);
    manager->close(1, false, false);
    EXPECT_EQ(streamWindow(1), nullptr);
    EXPECT_EQ(streamWindow(2), nullptr);
    peer.sync();
    EXPECT_EQ(peer.all<ControlMessage::stopStream>().size(), 2u);
}

// A popup's widget is a child of its parent's: closing the parent takes the popup's record and stream with it, and
// nothing is left that points at the widget Qt deletes.
TEST(QtWindowManager, ClosingAWindowClosesItsPopupsWithThem)
{
    StreamAgentPeer peer;
    auto desktop = std::make_shared<QtHostDesktop>();
    auto manager = StreamWindowManager::factory(desktop)(
        WindowManager::Params{peer.link(), VideoCodec::rawBGRA, QPoint(0, 0), false});
    std::vector<std::int32_t> lastClosed;
    manager->onLastWindowClosed = [&](std::int32_t pid) { lastClosed.push_back(pid); };
    QCoro::waitFor(manager->show(test::guestWindow(1, 700, {40, 30, 320, 200}), false));
    QCoro::waitFor(manager->show(test::guestWindow(2, 700, {60, 60, 100, 80}, 3), false));
    QPointer<StreamWindow> popup = streamWindow(2);
    ASSERT_TRUE(popup);
    ASSERT_TRUE(popup->isPopup());

    // Closing only window 1 also removes the popup's record, its widget and its desktop window.
    // onLastWindowClosed fires once, with process 700.
    manager->close(1, false, true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popup);
    EXPECT_FALSE(manager->hasWindow(2));
    EXPECT_EQ(manager->windowCount(), 0u);
    EXPECT_TRUE(desktop->windowsFrontToBack().empty());
    EXPECT_EQ(lastClosed, std::vector<std::int32_t>{700});
    peer.sync();
    EXPECT_EQ(peer.all<ControlMessage::stopStream>().size(), 2u);

    // The popup's stream is dropped, and the window manager's remaining work touches nothing of it.
    peer.sendRawFrame(2, 1);
    peer.sync();
    QCoreApplication::processEvents();
    // Closing the popup, which is already gone, does not fire onLastWindowClosed a second time.
    manager->close(2, false, true);
    EXPECT_EQ(lastClosed.size(), 1u);
}

} // namespace
} // namespace amb::mirroring
