#include "MirroredSession.h"
#include "Support/Session/SessionTestSupport.h"
#include "UserInput.h"
#include "WindowPixels.h"
#include "Support/X11/X11TestSupport.h"

#include "AmbStream/Agent/AgentLink.h"
#include "Ambrel/Windows/StreamBadge.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <signal.h>

#include <algorithm>

namespace amb::test {
namespace {

using namespace std::chrono_literals;

// H.264 at its default quality: a still picture comes through within a few levels per channel on average.
constexpr double pictureTolerance = 6;
constexpr int markTolerance = 40;
// The mark square of the pattern app, inside its 24-pixel corner square, clear of edges the codec blurs.
QRect markArea(int height)
{
    return QRect(4, height - 20, 16, 16);
}

struct Guest {
    XConnection connection {mirrorDisplays().guest};
    std::optional<WindowPixels> pixels(std::uint32_t window) const
    {
        return WindowPixels::read(connection.display, window);
    }
    QPoint position(std::uint32_t window) const { return screenPosition(connection.display, window); }
};

struct Host {
    XConnection connection {mirrorDisplays().host};
    std::optional<WindowPixels> pixels(const StreamWindow& window) const
    {
        return WindowPixels::read(connection.display, window.winId());
    }
};

// The host window's pixels match the guest window's, badge aside, and show the app's mark; the event loop runs
// meanwhile so that new frames are painted.
bool showsGuestPixels(const MirroredSession& run, const Guest& guest, const Host& host, const OpenedApp& app,
                      std::uint32_t mark)
{
    return spinUntil([&] {
        const StreamWindow* window = run.hostWindow(app.windowID);
        if (!window)
            return false;
        const auto hostPixels = host.pixels(*window);
        const auto guestPixels = guest.pixels(app.windowID);
        if (!hostPixels || !guestPixels || hostPixels->width != guestPixels->width ||
            hostPixels->height != guestPixels->height)
            return false;
        const QRect badge = StreamBadge::placement(window->width()).adjusted(-1, -1, 1, 1);
        return hostPixels->difference(*guestPixels, badge) < pictureTolerance &&
               hostPixels->shows(markArea(hostPixels->height), mark, markTolerance);
    });
}

std::vector<std::uint32_t> activeStreams(MirroredSession& run)
{
    const auto status = await(run.session->agentStatus());
    return status ? status->activeStreams : std::vector<std::uint32_t> {};
}

// A kept app opened by the user appears as a stream window placed where its guest window is (shifted by the
// Simulation offset), of its size, with its title, and showing its pixels.
TEST(WindowMirroring, AnOpenedAppsWindowShowsOnTheHostWithItsPixels)
{
    MirroredSession run;
    Guest guest;
    Host host;
    const OpenedApp app = run.open({"Still", 100, 80, 0.5, 0x20c040});

    StreamWindow* window = run.hostWindow(app.windowID);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->geometry(), QRect(160, 140, 320, 200));
    EXPECT_EQ(window->windowTitle(), "Still");
    EXPECT_FALSE(window->isPopup());
    EXPECT_TRUE(showsGuestPixels(run, guest, host, app, 0x20c040));
    // The badge sits over the video in the top-right corner: its fill, three quarters over the dark pattern.
    const auto pixels = host.pixels(*window);
    ASSERT_TRUE(pixels);
    const QRect badge = StreamBadge::placement(window->width());
    EXPECT_EQ(badge, QRect(298, 2, 18, 11));
    EXPECT_TRUE(pixels->shows(QRect(badge.left() + 1, badge.top() + 4, 1, 3), 0xcb3d0e, 24));
}

// The app moves, resizes and retitles its window on the guest: the host window follows, and the pixels of the
// new size come through.
TEST(WindowMirroring, GuestMovesResizesAndTitlesReachTheHostWindow)
{
    MirroredSession run;
    Guest guest;
    Host host;
    const OpenedApp app = run.open({"Moving", 100, 80, 0.5, 0x20c040});
    StreamWindow* window = run.hostWindow(app.windowID);
    ASSERT_NE(window, nullptr);

    XMoveResizeWindow(guest.connection.display, app.windowID, 500, 300, 400, 260);
    const std::string title = "Moved";
    Display* display = guest.connection.display;
    XChangeProperty(display, app.windowID, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XSync(display, False);
    EXPECT_TRUE(spinUntil([&] { return window->geometry() == QRect(560, 360, 400, 260); }));
    EXPECT_TRUE(spinUntil([&] { return window->windowTitle() == "Moved"; }));
    EXPECT_TRUE(showsGuestPixels(run, guest, host, app, 0x20c040));
}

// Typing and clicking in the host window reach the app's window: keys as the same keys, a click at the same
// point of the window; and the app's answer (its square turning white while F1 is down) comes back as pixels.
TEST(WindowMirroring, KeysAndClicksInTheHostWindowReachTheApp)
{
    MirroredSession run;
    Guest guest;
    Host host;
    const OpenedApp app = run.open({"Typed", 300, 200, 1, 0x4060ff});
    StreamWindow* window = run.hostWindow(app.windowID);
    ASSERT_NE(window, nullptr);

    click(host.connection.display, window->winId(), {200, 150});
    EXPECT_TRUE(receives(app, "button 1 down 200 150"));
    EXPECT_TRUE(receives(app, "button 1 up 200 150"));
    ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow(); }));

    typeKey(host.connection.display, XK_a);
    EXPECT_TRUE(receives(app, "key 61 down"));
    EXPECT_TRUE(receives(app, "key 61 up"));

    // The wheel turned towards the user scrolls the app's window down.
    pressButton(host.connection.display, 5);
    EXPECT_TRUE(receives(app, "button 5 down 200 150"));

    // F1 held: the app draws its square white, and the host window shows it.
    setKey(host.connection.display, XK_F1, true);
    EXPECT_TRUE(receives(app, "key ffbe down"));
    const QRect square(50, 50, 28, 28); // inside the 64-point square at 40, 40
    EXPECT_TRUE(spinUntil([&] {
        const auto pixels = host.pixels(*window);
        return pixels && pixels->shows(square, 0xffffff, markTolerance);
    }));
    setKey(host.connection.display, XK_F1, false);
    EXPECT_TRUE(spinUntil([&] {
        const auto pixels = host.pixels(*window);
        return pixels && pixels->shows(square, 0x000000, markTolerance);
    }));
    EXPECT_TRUE(showsGuestPixels(run, guest, host, app, 0x4060ff));
}

// A click on the badge opens the host's menus where it was clicked and does not reach the app: the click after
// it, elsewhere in the window, is the first one the app sees.
TEST(WindowMirroring, AClickOnTheBadgeOpensTheMenusInsteadOfReachingTheApp)
{
    MirroredSession run;
    Host host;
    std::vector<QPoint> badgeClicks;
    run.desktop->onBadgeClicked = [&](QPoint position) { badgeClicks.push_back(position); };
    const OpenedApp app = run.open({"Badged", 300, 200, 1, 0x4060ff});
    StreamWindow* window = run.hostWindow(app.windowID);
    ASSERT_NE(window, nullptr);

    const QPoint inBadge = StreamBadge::placement(window->width()).center();
    click(host.connection.display, window->winId(), inBadge);
    ASSERT_TRUE(spinUntil([&] { return badgeClicks.size() == 1; }));
    EXPECT_EQ(badgeClicks.front(), screenPosition(host.connection.display, window->winId()) + inBadge);

    click(host.connection.display, window->winId(), {200, 150});
    ASSERT_TRUE(receives(app, "button 1 up 200 150"));
    std::vector<std::string> buttons;
    for (const auto& line : inputOf(app))
        if (line.rfind("button", 0) == 0)
            buttons.push_back(line);
    EXPECT_EQ(buttons, (std::vector<std::string> {"button 1 down 200 150", "button 1 up 200 150"}));
    EXPECT_EQ(badgeClicks.size(), 1u);
}

// Quitting the app closes its guest window: the host window goes, and its stream ends while the other app's
// goes on. A host window the host closes itself (as the session does for every window when the link goes)
// stops its stream in the agent although the guest window stays.
TEST(WindowMirroring, ClosingAWindowClosesItsHostWindowAndStopsItsStream)
{
    MirroredSession run;
    Guest guest;
    const OpenedApp quitting = run.open({"Quitting", 40, 40, 0.5, 0xc02020});
    const OpenedApp staying = run.open({"Staying", 600, 40, 0.5, 0x2020c0});
    const auto quittingStream = run.windows().streamID(quitting.windowID);
    const auto stayingStream = run.windows().streamID(staying.windowID);
    ASSERT_TRUE(quittingStream && stayingStream);
    EXPECT_EQ(activeStreams(run), (std::vector<std::uint32_t> {*quittingStream, *stayingStream}));

    EXPECT_TRUE(await(run.session->quit(quitting.bundleID, 20s)));
    EXPECT_TRUE(spinUntil([&] { return !run.windows().hasWindow(quitting.windowID); }));
    EXPECT_EQ(run.hostWindow(quitting.windowID), nullptr);
    EXPECT_EQ(run.session->runningBundleIDs(), std::set<std::string> {staying.bundleID});
    EXPECT_TRUE(spinUntil([&] { return activeStreams(run) == std::vector<std::uint32_t> {*stayingStream}; }));

    run.windows().close(staying.windowID, false, false);
    EXPECT_EQ(run.hostWindow(staying.windowID), nullptr);
    EXPECT_TRUE(spinUntil([&] { return activeStreams(run).empty(); }));
    EXPECT_TRUE(guest.pixels(staying.windowID).has_value());
}

// When the guest goes away, whether stopped by the host or its link lost, every host window goes with it. A stop
// also ends the apps; after a lost link the agent exits without ending them, so the test ends them itself.
TEST(WindowMirroring, EveryHostWindowClosesWhenTheGuestGoes)
{
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "link lost");
        MirroredSession run;
        const OpenedApp first = run.open({"First", 40, 40, 0.5, 0xc02020});
        const OpenedApp second = run.open({"Second", 600, 40, 0.5, 0x2020c0});
        if (stopped)
            await(run.session->stop(3s));
        else
            run.session->link()->close();
        EXPECT_TRUE(spinUntil([&] { return run.session->phase() == GuestSession::Phase::stopped; }));
        EXPECT_TRUE(spinUntil([&] { return !run.hostWindow(first.windowID) && !run.hostWindow(second.windowID); }));
        EXPECT_TRUE(run.session->runningBundleIDs().empty());
        if (stopped) {
            EXPECT_FALSE(run.backend->isRunning());
            EXPECT_TRUE(spinUntil([&] { return ::kill(first.pid, 0) != 0 && ::kill(second.pid, 0) != 0; }));
        } else {
            ::kill(first.pid, SIGTERM);
            ::kill(second.pid, SIGTERM);
        }
    }
}

// Sixteen apps at once, each window on its own place of the guest display: sixteen host windows, each with its
// own app's pixels (its mark tells it apart), fed by sixteen streams.
TEST(WindowMirroring, SixteenWindowsShowAtOnceEachWithItsOwnPixels)
{
    MirroredSession run;
    Guest guest;
    Host host;
    std::vector<std::pair<OpenedApp, std::uint32_t>> apps;
    for (int index = 0; index < 16; ++index) {
        const std::uint32_t mark = 0x101010 + std::uint32_t(index % 4) * 0x400000 +
                                   std::uint32_t(index / 4) * 0x004000 + std::uint32_t(index % 3) * 0x000060;
        const PatternApp app {"Grid" + std::to_string(index), 40 + (index % 4) * 400, 40 + (index / 4) * 260, 0.5,
                              mark};
        apps.emplace_back(run.open(app), mark);
    }
    EXPECT_EQ(run.windows().windowCount(), 16u);
    EXPECT_EQ(activeStreams(run).size(), 16u);
    for (const auto& [app, mark] : apps) {
        const StreamWindow* window = run.hostWindow(app.windowID);
        ASSERT_NE(window, nullptr) << app.bundleID;
        EXPECT_EQ(window->geometry().topLeft(), guest.position(app.windowID) + QPoint(60, 60)) << app.bundleID;
        EXPECT_TRUE(showsGuestPixels(run, guest, host, app, mark)) << app.bundleID;
    }
}

} // namespace
} // namespace amb::test
