/*
 * Tests StreamView, which paints received frames and turns Qt input into InputEvents passed to
 * onInput. It covers scale sanitizing and painting, and mouse mapping with sequence numbers and
 * click counts. It also checks wheel scaling, and that key capture keeps host shortcuts quiet
 * while the view has focus. The last tests cover Caps Lock as a lock state, modifier keys as
 * flagsChanged, and file drops accepted only while a handler is set.
 */
#include <gtest/gtest.h>

#include "AmbStream/Codec/PixelBuffers.h"
#include "AmbStream/Render/StreamView.h"
#include "AmbCore/Wire/KeyCodes.h"

#include <QAction>
#include <QApplication>
#include <QMimeData>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

using amb::InputEvent;
using amb::StreamView;

namespace {

// Shows a 400 by 300 window filled by the view and records every InputEvent in order.
struct ViewFixture {
    QWidget window;
    StreamView* view;
    std::vector<InputEvent> events;

    ViewFixture()
    {
        window.resize(400, 300);
        // The view uses window ID 9 and covers the whole window, which owns it as its Qt parent
        // and deletes it.
        view = new StreamView(9, QRect(0, 0, 400, 300), &window);
        view->onInput = [this](const InputEvent& event) { events.push_back(event); };
        window.show();
        // Gives the view focus so keyboard events reach it.
        view->setFocus();
        QApplication::processEvents();
    }
};

// Sends the event synchronously, so onInput has run when this returns; the global point is mapped
// from the local one.
void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF at)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void click(QWidget* widget, QPointF at)
{
    sendMouse(widget, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
    // The release carries no held buttons, since none remain pressed after it.
    sendMouse(widget, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
}

// Copies the 32-bit colour into every pixel in native byte order, four bytes per pixel, going
// through row(y) for each row.
amb::PixelBufferRef filled(int width, int height, std::uint32_t color)
{
    auto buffer = amb::PixelBuffers::make(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(buffer->row(y) + 4 * x, &color, 4);
    return buffer;
}

} // namespace

TEST(StreamView, ShowKeepsTheFrameAtItsPointSize)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // sanitizedScale keeps 2, raises 0.1 to 0.25, lowers 20 to 8, and turns NaN and both
    // infinities into 1.
    const std::pair<double, double> scales[] = {{2, 2}, {0.1, 0.25}, {20, 8}, {nan, 1}, {inf, 1}, {-inf, 1}};
    for (auto [given, used] : scales)
        EXPECT_EQ(StreamView::sanitizedScale(given), used) << given;

    StreamView view(1, QRect(0, 0, 100, 100));
    EXPECT_EQ(view.framesShown(), 0u);
    EXPECT_EQ(view.contentPixelsPerPoint(), 1);
    // A 1600 by 1200 frame at 2 pixels per point is 800 by 600 points.
    view.show(filled(1600, 1200, 0xFF102030), 2);
    EXPECT_EQ(view.contentPointSize(), (StreamView::PointSize{800, 600}));
    EXPECT_EQ(view.contentPixelsPerPoint(), 2);
    EXPECT_EQ(view.framesShown(), 1u);
    view.show(nullptr, 4); // no picture: nothing changes
    EXPECT_EQ(view.framesShown(), 1u);
    EXPECT_EQ(view.contentPixelsPerPoint(), 2);
}

TEST(StreamView, PaintsTheFrameTopLeftAndBlackBeyond)
{
    StreamView view(1, QRect(0, 0, 120, 80));
    // A 100 by 60 frame in a 120 by 80 view covers the top-left; pixels right of x 99 or below y
    // 59 stay black.
    view.show(filled(100, 60, 0xFF00FF00), 1);
    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(5, 5), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(99, 59), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(110, 10), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(10, 70), QColor(0, 0, 0));
}

TEST(StreamView, MouseEventsMapWithPositionsButtonsClicksAndSequence)
{
    ViewFixture f;
    // One click at each corner of the 400 by 300 view; coordinates pass through unscaled and each
    // event carries window ID 9.
    click(f.view, QPointF(0, 0));
    click(f.view, QPointF(400, 300));
    ASSERT_EQ(f.events.size(), 4u);
    EXPECT_EQ(f.events[0].kind, InputEvent::Kind::mouseDown);
    EXPECT_EQ(f.events[0].x, 0.f);
    EXPECT_EQ(f.events[0].y, 0.f);
    EXPECT_EQ(f.events[0].windowID, 9u);
    EXPECT_EQ(f.events[1].kind, InputEvent::Kind::mouseUp);
    EXPECT_EQ(f.events[2].x, 400.f);
    EXPECT_EQ(f.events[2].y, 300.f);
    // Sequence numbers start at 1 and rise by one with each event.
    for (std::size_t i = 0; i < f.events.size(); ++i)
        EXPECT_EQ(f.events[i].sequence, i + 1);

    // Three quick clicks at one place count up.
    f.events.clear();
    for (int i = 0; i < 3; ++i)
        click(f.view, QPointF(50, 50));
    ASSERT_EQ(f.events.size(), 6u);
    // Event 4 is the third press at the same place, so its clickCount is 3.
    EXPECT_EQ(f.events[4].clickCount, 3);

    // A right-button drag.
    f.events.clear();
    sendMouse(f.view, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPointF(10, 10));
    sendMouse(f.view, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, QPointF(20, 30));
    sendMouse(f.view, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPointF(20, 30));
    ASSERT_EQ(f.events.size(), 3u);
    // A move with the right button held becomes a right-button drag.
    EXPECT_EQ(f.events[1].kind, InputEvent::Kind::mouseDrag);
    EXPECT_EQ(f.events[1].button, InputEvent::Button::right);
    EXPECT_EQ(f.events[1].y, 30.f);
    EXPECT_EQ(f.events[2].button, InputEvent::Button::right);
}

TEST(StreamView, WheelPixelsStayAndLinesBecomeTen)
{
    ViewFixture f;
    // A pixel delta of 3 is sent as it is. Without pixels, an angle delta of 120 on an axis
    // becomes 10 with its sign kept, so -120 on x gives -10.
    QWheelEvent pixels(QPointF(5, 6), QPointF(5, 6), QPoint(0, 3), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.view, &pixels);
    QWheelEvent notch(QPointF(5, 6), QPointF(5, 6), QPoint(), QPoint(-120, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.view, &notch);
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.events[0].kind, InputEvent::Kind::scroll);
    EXPECT_EQ(f.events[0].deltaY, 3.f);
    EXPECT_EQ(f.events[1].deltaY, 10.f);
    EXPECT_EQ(f.events[1].deltaX, -10.f);
    EXPECT_EQ(f.events[1].x, 5.f);
}

TEST(StreamView, CommandCombinationsGoToTheGuestNotToHostShortcuts)
{
    ViewFixture f;
    QWidget other(&f.window);
    other.setFocusPolicy(Qt::StrongFocus);
    other.setGeometry(0, 0, 10, 10);
    other.show();
    QAction quit(&f.window);
    quit.setShortcut(QKeySequence(Qt::META | Qt::Key_Q));
    f.window.addAction(&quit);
    int fired = 0;
    QObject::connect(&quit, &QAction::triggered, [&] { fired += 1; });

    f.view->setFocus();
    QTest::keyClick(f.view, Qt::Key_Q, Qt::MetaModifier); // Meta down, Q down, Q up, Meta up
    // The shortcut does not fire while the view has focus. The four events are Meta as
    // flagsChanged, Q down and Q up with the command flag, and a last change back to 0.
    EXPECT_EQ(fired, 0);
    ASSERT_EQ(f.events.size(), 4u);
    EXPECT_EQ(f.events[0].kind, InputEvent::Kind::flagsChanged);
    EXPECT_EQ(f.events[0].keyCode, 55);
    EXPECT_EQ(f.events[1].kind, InputEvent::Kind::keyDown);
    EXPECT_EQ(f.events[1].keyCode, 12);
    EXPECT_EQ(f.events[1].modifierFlags, amb::keys::ModifierFlag::command);
    EXPECT_EQ(f.events[1].x, 0.f);
    EXPECT_EQ(f.events[2].kind, InputEvent::Kind::keyUp);
    EXPECT_EQ(f.events[2].modifierFlags, amb::keys::ModifierFlag::command);
    EXPECT_EQ(f.events[3].modifierFlags, 0u);

    f.events.clear();
    other.setFocus();
    // The same keys with the other widget focused reach the host shortcut and send nothing to the
    // guest.
    QTest::keyClick(&other, Qt::Key_Q, Qt::MetaModifier);
    EXPECT_TRUE(f.events.empty());
    EXPECT_EQ(fired, 1);
}

TEST(StreamView, HostShortcutsOnEveryModifierStayQuietWhileTheViewHasTheKeyboard)
{
    const struct {
        Qt::KeyboardModifier modifier;
        std::uint32_t flag;
    } cases[] = {
        {Qt::ControlModifier, amb::keys::ModifierFlag::control},
        {Qt::AltModifier, amb::keys::ModifierFlag::option},
        {Qt::MetaModifier, amb::keys::ModifierFlag::command},
    };
    // Each modifier gets a fresh fixture. The shortcut has application context, so it would fire
    // from anywhere in the app unless the view takes the keys.
    for (const auto& c : cases) {
        ViewFixture f;
        QWidget other(&f.window);
        other.setFocusPolicy(Qt::StrongFocus);
        QAction close(&f.window);
        close.setShortcut(QKeyCombination(c.modifier, Qt::Key_W));
        close.setShortcutContext(Qt::ApplicationShortcut);
        f.window.addAction(&close);
        int fired = 0;
        QObject::connect(&close, &QAction::triggered, [&] { fired += 1; });

        f.view->setFocus();
        QTest::keyClick(f.view, Qt::Key_W, c.modifier);
        EXPECT_EQ(fired, 0) << c.modifier;
        ASSERT_EQ(f.events.size(), 4u) << c.modifier;
        EXPECT_EQ(f.events[1].kind, InputEvent::Kind::keyDown);
        // W maps to one key code whichever modifier is held, and only the modifier flag changes.
        EXPECT_EQ(f.events[1].keyCode, 13);
        EXPECT_EQ(f.events[1].modifierFlags, c.flag);

        // The same keys elsewhere in the host window reach the host's shortcut.
        other.setFocus();
        QTest::keyClick(&other, Qt::Key_W, c.modifier);
        EXPECT_EQ(fired, 1) << c.modifier;
    }
}

TEST(StreamView, CapsLockIsSentAsALockState)
{
    ViewFixture f;
    using amb::keys::ModifierFlag::capsLock;
    // Each Caps Lock press sends one flagsChanged; the first sets the lock and the second clears
    // it.
    QTest::keyClick(f.view, Qt::Key_CapsLock); // on
    QTest::keyClick(f.view, Qt::Key_A);
    QTest::keyClick(f.view, Qt::Key_CapsLock); // off
    QTest::keyClick(f.view, Qt::Key_A);
    // Each click gives one event for Caps Lock and two for A, six in all.
    ASSERT_EQ(f.events.size(), 6u);
    EXPECT_EQ(f.events[0].kind, InputEvent::Kind::flagsChanged);
    EXPECT_EQ(f.events[0].keyCode, amb::keys::capsLockKey);
    EXPECT_EQ(f.events[0].modifierFlags, capsLock);
    // Still locked after the key went up.
    EXPECT_EQ(f.events[1].kind, InputEvent::Kind::keyDown);
    EXPECT_EQ(f.events[1].modifierFlags, capsLock);
    EXPECT_EQ(f.events[2].modifierFlags, capsLock);
    EXPECT_EQ(f.events[3].kind, InputEvent::Kind::flagsChanged);
    EXPECT_EQ(f.events[3].modifierFlags, 0u);
    EXPECT_EQ(f.events[4].modifierFlags, 0u);
    EXPECT_EQ(f.events[5].modifierFlags, 0u);
}

TEST(StreamView, ModifierKeysArriveAsFlagsChanged)
{
    ViewFixture f;
    // Shift press and release give two flagsChanged events, first with shift set and then cleared,
    // before F1's down and up.
    QTest::keyPress(f.view, Qt::Key_Shift);
    QTest::keyRelease(f.view, Qt::Key_Shift);
    QTest::keyClick(f.view, Qt::Key_F1);
    ASSERT_EQ(f.events.size(), 4u);
    EXPECT_EQ(f.events[0].kind, InputEvent::Kind::flagsChanged);
    EXPECT_EQ(f.events[0].keyCode, 56);
    EXPECT_EQ(f.events[0].modifierFlags, amb::keys::ModifierFlag::shift);
    EXPECT_EQ(f.events[1].modifierFlags, 0u);
    EXPECT_EQ(f.events[2].keyCode, amb::keys::f1);
}

TEST(StreamView, DropsTakeOnlyFilesAndOnlyWithAHandler)
{
    StreamView view(1, QRect(0, 0, 50, 50));
    // Drops stay off until a handler is set and turn off again when it is cleared.
    EXPECT_FALSE(view.acceptDrops());
    std::vector<std::vector<QUrl>> drops;
    view.setOnDropFiles([&](const std::vector<QUrl>& urls) { drops.push_back(urls); });
    EXPECT_TRUE(view.acceptDrops());

    QMimeData text;
    text.setText("clipping");
    QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enterText);
    // Plain text is refused at drag enter.
    EXPECT_FALSE(enterText.isAccepted());

    QMimeData files;
    // A mix of files and a web link is accepted, but only the local files reach the handler, in
    // their order, and the link is dropped.
    files.setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl("https://example.invalid/x"), QUrl::fromLocalFile("/tmp/b")});
    QDragEnterEvent enterFiles(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enterFiles);
    EXPECT_TRUE(enterFiles.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], (std::vector<QUrl>{QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b")}));

    view.setOnDropFiles({});
    EXPECT_FALSE(view.acceptDrops());
}
