/*
 * Tests of a StreamWindow's badge and view, of popup windows' focus flags, of the flip between
 * host and Qt screen coordinates, and of QtHostDesktop's windows. The badge tests grab the window
 * and read pixels, so they depend on the window's black background before any frame arrives and on
 * the badge's 18 × 11 size, placed 2 points from the top and 4 from the right edge. The input test
 * checks that the badge keeps its clicks to itself while the view turns clicks into guest input
 * events. The desktop tests tell the manager's moves apart from the user's, and let an application
 * quit go through while stream windows refuse the user's close.
 */
#include "Ambrel/Windows/QtHostDesktop.h"
#include "Ambrel/Windows/QtScreenSpace.h"
#include "Ambrel/Windows/StreamWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace amb {
namespace {

// The badge's fill, sRGB 255, 65, 3 at alpha 0.75, over the window's black background.
const QColor fillOverBlack(191, 49, 2);
// The mark's colour.
const QColor markText(0, 22, 33);

// Compares only the red, green and blue channels, each within the tolerance; alpha is ignored.
bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(StreamBadge, IsDrawnInTheTopRightCornerWithItsColours)
{
    StreamWindow window(7, false, QRect(0, 0, 300, 200), nullptr);
    window.show();
    ASSERT_NE(window.badge(), nullptr);
    // In a 300-wide window the badge ends at x 296, 4 points from the right edge.
    EXPECT_EQ(window.badge()->geometry(), QRect(278, 2, 18, 11));

    const QImage image = window.grab().toImage();
    // Black until the first frame, the badge's fill over it in the corner.
    EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(150, 100)), QColor(Qt::black));
    EXPECT_TRUE(near(QColor(image.pixel(293, 4)), fillOverBlack));
    EXPECT_TRUE(near(QColor(image.pixel(280, 11)), fillOverBlack));
    EXPECT_EQ(QColor(image.pixel(275, 6)), QColor(Qt::black)) << "4 points right of the badge's left edge";
    EXPECT_EQ(QColor(image.pixel(290, 14)), QColor(Qt::black)) << "below the badge";

    // The mark "Am" in the text colour, 3 points in from the badge's left edge.
    int markLeft = 296;
    // Scans the badge's rows 2 to 12 and columns 278 to 295 for the leftmost pixel close to the
    // mark colour.
    for (int y = 2; y < 13; ++y)
        for (int x = 278; x < 296; ++x)
            if (near(QColor(image.pixel(x, y)), markText))
                markLeft = std::min(markLeft, x);
    EXPECT_GE(markLeft, 278 + 3);
    EXPECT_LE(markLeft, 278 + 5);
}

TEST(StreamBadge, KeepsItsCornerWhenTheWindowChangesSize)
{
    struct Case {
        int width;
        QRect badge;
    };
    // The badge's x is width − 22, so it keeps 4 points from the right edge. At width 22 this
    // gives 0. At width 10 it would be −12, and it is held at 0 instead.
    const std::vector<Case> cases = {
        {300, QRect(278, 2, 18, 11)},
        {500, QRect(478, 2, 18, 11)},
        {22, QRect(0, 2, 18, 11)},
        {10, QRect(0, 2, 18, 11)},
    };
    StreamWindow window(7, false, QRect(0, 0, 300, 200), nullptr);
    window.show();
    for (const auto& c : cases) {
        window.resize(c.width, 200);
        EXPECT_EQ(window.badge()->geometry(), c.badge) << c.width;
        // In every case the view fills the whole window.
        EXPECT_EQ(window.view()->geometry(), QRect(0, 0, c.width, 200)) << c.width;
    }
    // A window created narrow, never shown or resized, already has its badge at 0.
    StreamWindow narrow(8, false, QRect(0, 0, 20, 200), nullptr);
    EXPECT_EQ(narrow.badge()->geometry(), QRect(0, 2, 18, 11));
}

// A click or drag on the badge opens the menus once and sends the guest nothing, while a click beside it does.
TEST(StreamBadge, KeepsItsClicksAndDragsFromTheGuest)
{
    StreamWindow window(1, false, QRect(0, 0, 300, 200), nullptr);
    window.show();
    std::vector<InputEvent> sent;
    window.view()->onInput = [&](const InputEvent& event) { sent.push_back(event); };
    int menus = 0;
    window.badge()->onClicked = [&](QPoint) { ++menus; };

    // The drag moves the pointer 3, 1 points with the left button held, and stays inside the
    // badge.
    const QPoint inBadge = window.badge()->rect().center();
    QTest::mousePress(window.badge(), Qt::LeftButton, {}, inBadge);
    QMouseEvent drag(QEvent::MouseMove, QPointF(inBadge + QPoint(3, 1)), QPointF(window.badge()->mapToGlobal(inBadge)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.badge(), &drag);
    QTest::mouseRelease(window.badge(), Qt::LeftButton, {}, inBadge);
    // Press, drag and release open the menus only once, and none of these events reaches onInput.
    EXPECT_EQ(menus, 1);
    EXPECT_TRUE(sent.empty());

    // A click on the view away from the badge is sent to the guest as a mouse down followed by a
    // mouse up.
    QTest::mouseClick(window.view(), Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, InputEvent::Kind::mouseDown);
    EXPECT_EQ(sent[1].kind, InputEvent::Kind::mouseUp);
}

TEST(StreamWindow, OnlyOrdinaryWindowsTakeTheKeyboard)
{
    StreamWindow parent(1, false, QRect(0, 0, 300, 200), nullptr);
    // The true argument makes this window a popup, and the parent makes it transient for the
    // parent's window handle.
    StreamWindow popup(2, true, QRect(10, 10, 100, 50), &parent);
    parent.show();
    popup.show();
    EXPECT_TRUE(parent.canBecomeKey());
    EXPECT_TRUE(parent.canBecomeMain());
    EXPECT_FALSE(popup.canBecomeKey());
    EXPECT_FALSE(popup.canBecomeMain());
    EXPECT_TRUE(parent.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(popup.windowType(), Qt::Tool);
    EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
    ASSERT_NE(popup.windowHandle(), nullptr);
    EXPECT_EQ(popup.windowHandle()->transientParent(), parent.windowHandle());

    // retire() hides the popup and detaches it from its parent.
    popup.retire();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(popup.parentWidget(), nullptr);
}

// Host frames measure y up from the bottom of the first screen and Qt frames measure down from the
// top, so qt.y = height − host.y − host.height. A 50-high rect at host y 0 lands at Qt y height −
// 50. A rect at host y 10, 30 high, lands at height − 40.
TEST(QtScreenSpace, FlipsFramesAtTheFirstScreensHeight)
{
    const double height = QGuiApplication::screens().front()->geometry().height();
    struct Case {
        HostRect host;
        QRect qt;
    };
    const std::vector<Case> cases = {
        {{0, 0, 100, 50}, QRect(0, int(height) - 50, 100, 50)},
        {{100, height - 200, 300, 200}, QRect(100, 0, 300, 200)},
        {{-40, 10, 20, 30}, QRect(-40, int(height) - 40, 20, 30)},
    };
    // Each case is checked in both directions, so fromQt must undo toQt exactly.
    for (const auto& c : cases) {
        EXPECT_EQ(QtScreenSpace::toQt(c.host), c.qt);
        EXPECT_EQ(QtScreenSpace::fromQt(c.qt), c.host);
    }
    const auto screens = QtScreenSpace::screens();
    ASSERT_FALSE(screens.empty());
    // In host space, the first screen's frame starts at y 0 and keeps the height Qt reports.
    EXPECT_EQ(screens.front().frame.y, 0);
    EXPECT_EQ(screens.front().frame.height, height);
}

TEST(QtHostDesktop, MirrorsAWindowAtItsHostFrameAndKeepsMovesApart)
{
    QtHostDesktop desktop;
    auto window = desktop.makeWindow(HostWindowSetup {5, false, nullptr, HostRect {100, 120, 300, 200}, "Doc"});
    int moves = 0;
    window->onMoved = [&] { ++moves; };
    window->orderFront();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->frame(), (HostRect {100, 120, 300, 200}));
    EXPECT_EQ(desktop.windowsFrontToBack(), std::vector<HostWindow*> {window.get()});

    // setFrame moves the window without counting as a user move, so onMoved stays at 0 even after
    // events are processed.
    window->setFrame({150, 100, 320, 240});
    QCoreApplication::processEvents();
    EXPECT_EQ(window->frame(), (HostRect {150, 100, 320, 240}));
    EXPECT_EQ(moves, 0) << "the manager's own move is not the user's";

    auto* widget = static_cast<QtHostWindow*>(window.get())->widget();
    // Moving the widget directly is taken as a user move and fires onMoved once.
    widget->move(widget->pos() + QPoint(10, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(moves, 1);

    window->orderOut();
    EXPECT_FALSE(window->isVisible());
    // Destroying the HostWindow removes it from the desktop's front-to-back list.
    window.reset();
    EXPECT_TRUE(desktop.windowsFrontToBack().empty());
}

// The user's close of a stream window stays refused (the guest decides), but a quit of the application is not held
// up by it.
TEST(QtHostDesktop, QuitEndsTheEventLoopWhileStreamWindowsAreShown)
{
    QtHostDesktop desktop;
    auto first = desktop.makeWindow(HostWindowSetup{1, false, nullptr, HostRect{0, 0, 300, 200}, "First"});
    auto second = desktop.makeWindow(HostWindowSetup{2, false, nullptr, HostRect{320, 0, 300, 200}, "Second"});
    first->orderFront();
    second->orderFront();

    auto* widget = static_cast<QtHostWindow*>(first.get())->widget();
    ASSERT_NE(widget->windowHandle(), nullptr);
    // Both the window system's close and the widget's own close are refused, and the window stays
    // shown.
    EXPECT_FALSE(widget->windowHandle()->close()) << "the window system's close";
    EXPECT_FALSE(widget->close());
    EXPECT_TRUE(first->isVisible());

    // The quit is queued, so it runs only once exec() has started its loop.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    // Only if the quit is refused: exit() ends the loop without asking any window.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    // After 30 seconds, a refused quit ends the loop with code 1, so the test fails instead of
    // hanging.
    stuck.start(std::chrono::seconds(30));
    // exec returns 0 only when the quit went through, and by then both windows are hidden.
    EXPECT_EQ(QApplication::exec(), 0) << "the quit was refused";
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
}

} // namespace
} // namespace amb
