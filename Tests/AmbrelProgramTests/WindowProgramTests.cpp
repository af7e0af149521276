/*
 * Starts the real program on a test X display and checks behaviour at the window level. It covers
 * one window per user, exit code 0 after Ctrl+Q or SIGTERM, the window's minimum size and
 * background colour, review runs leaving no state file, and libraries not yet mapped. Each X
 * helper opens its own connection for one action and closes it, so no display state carries
 * between calls. Every test finds the window by the same exact title.
 */
#include "ProgramRun.h"

#include "AmbCore/Support/ProcessRunner.h"
#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <sys/file.h>
#include <unistd.h>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

// The window is found by this exact title.
const std::string title = "Ambrel — Simulation mode";


// The Quit command, as a user gives it: Ctrl+Q in the active window.
void pressQuit(const std::string& name, unsigned long window)
{
    // An ASSERT in a void helper returns from the helper only; the calling test continues.
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_TRUE(display);
    // Faked key events go to the focused window, so the window is activated first.
    activate(display, window);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode q = XKeysymToKeycode(display, XK_q);
    // Pressed and released as a chord: Control down, Q down, Q up, Control up.
    XTestFakeKeyEvent(display, control, True, 0);
    XTestFakeKeyEvent(display, q, True, 0);
    XTestFakeKeyEvent(display, q, False, 0);
    XTestFakeKeyEvent(display, control, False, 0);
    // Flushes the faked events to the server before the connection closes.
    XSync(display, False);
    XCloseDisplay(display);
}

bool stateLockHeld(const ProgramUser& user)
{
    // The lock file sits beside the state file. If it cannot be opened, for example because it
    // does not exist, nobody is treated as holding it.
    const fs::path lock = user.stateFile().parent_path() / ".state.lock";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A non-blocking exclusive flock fails while another open file holds the lock. When the probe
    // itself gets the lock, closing the descriptor releases it again.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

TEST(WindowProgramTest, OneWindowPerUserThatQuitsCleanly)
{
    Desktop desktop;
    ProgramUser user(desktop.server.name());
    RunningAmbrel first(user);
    std::optional<Found> window;
    // Waits until the window both exists and is viewable; `window` keeps the last lookup.
    ASSERT_TRUE(waitFor([&] { return (window = findWindow(desktop.server.name(), title)) && window->viewable; }));

    // A second start shows the first one's window and leaves.
    const Finished second = runAmbrel(user, {}, false);
    EXPECT_EQ(second.exitCode, 0) << second.errors;
    EXPECT_TRUE(first.process.isRunning());
    // The same window id means the second start opened no window of its own.
    EXPECT_EQ(findWindow(desktop.server.name(), title)->id, window->id);
    EXPECT_TRUE(findWindow(desktop.server.name(), title)->viewable);

    // A test command line beside the window runs, but the window's process alone may write the state.
    const Finished beside = runAmbrel(user, {"--cli", "status"}, true);
    EXPECT_EQ(beside.exitCode, 0) << beside.errors;
    // The window's process still holds the state lock. The status run finished without writing a
    // state file.
    EXPECT_TRUE(stateLockHeld(user));
    EXPECT_FALSE(fs::exists(user.stateFile()));

    pressQuit(desktop.server.name(), window->id);
    const auto status = first.process.waitFor(std::chrono::seconds(60));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exitCode(), 0);
    // The lock is released once the process has quit.
    EXPECT_FALSE(stateLockHeld(user));
}

TEST(WindowProgramTest, TerminationEndsTheApplicationLikeQuit)
{
    Desktop desktop;
    ProgramUser user(desktop.server.name());
    RunningAmbrel ambrel(user, {"--ui-window-size", "1300x900"});
    ASSERT_TRUE(waitFor([&] { return findWindow(desktop.server.name(), title).has_value(); }));
    // Looked up by name, then checked for the size given on the command line.
    const std::string geometry = tool(desktop.server.name(), "xwininfo", {"-name", title});
    EXPECT_NE(geometry.find("Width: 1300"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Height: 900"), std::string::npos) << geometry;
    ambrel.process.signal(SIGTERM);
    const auto status = ambrel.process.waitFor(std::chrono::seconds(60));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exitCode(), 0);
    // Exit code 0 alone would allow leftover children, so their absence is checked too.
    EXPECT_TRUE(childrenOf(ambrel.process.pid()).empty());
}

// The colour at the middle of a window, as the X server holds it.
std::optional<unsigned long> centrePixel(const std::string& name, unsigned long window)
{
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        return std::nullopt;
    XWindowAttributes attributes {};
    std::optional<unsigned long> pixel;
    if (XGetWindowAttributes(display, window, &attributes)) {
        if (XImage* image =
                XGetImage(display, window, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap)) {
            // Masked to the low 24 bits, so a pixel read as 0xff001621 compares as 0x001621.
            // Failures to open, query or read leave nullopt.
            pixel = XGetPixel(image, 0, 0) & 0xffffff;
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return pixel;
}

void resize(const std::string& name, unsigned long window, unsigned width, unsigned height)
{
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_TRUE(display);
    // 800×600 is below the window's minimum.
    XResizeWindow(display, window, width, height);
    XSync(display, False);
    XCloseDisplay(display);
}

TEST(WindowProgramTest, WindowIsDarkAndNeverSmallerThanItsMinimum)
{
    Desktop desktop;
    ProgramUser user(desktop.server.name());
    RunningAmbrel ambrel(user);
    std::optional<Found> window;
    ASSERT_TRUE(waitFor([&] { return (window = findWindow(desktop.server.name(), title)) && window->viewable; }));
    // The theme's night blue, whatever the desktop's theme.
    EXPECT_TRUE(waitFor([&] { return centrePixel(desktop.server.name(), window->id) == 0x001621ul; }))
        << std::hex << centrePixel(desktop.server.name(), window->id).value_or(0);

    resize(desktop.server.name(), window->id, 800, 600);
    std::string geometry;
    EXPECT_TRUE(waitFor([&] {
        geometry = tool(desktop.server.name(), "xwininfo", {"-id", std::to_string(window->id)});
        // The trailing newline pins the exact number, so "Width: 9800" would not match. The
        // 800×600 request is expected to settle at 980×640.
        return geometry.find("Width: 980\n") != std::string::npos &&
               geometry.find("Height: 640\n") != std::string::npos;
    })) << geometry;
    ambrel.process.signal(SIGTERM);
    EXPECT_TRUE(ambrel.process.waitFor(std::chrono::seconds(60)));
}

// The review runs open their screens with a model that saves nothing: a new user's state file is still not there
// when they end, the welcome screen's terms included.
TEST(WindowProgramTest, ReviewRunsOfTheWelcomeAndFindAppsScreensSaveNothing)
{
    Desktop desktop;
    ProgramUser user(desktop.server.name());
    // The same user serves both previews, so the second run also shows that the first one left no
    // state file.
    for (const char* name : {"welcome", "findApps"}) {
        RunningAmbrel ambrel(user, {"--ui-preview", name, "--scan"});
        ASSERT_TRUE(waitFor([&] {
            const auto window = findWindow(desktop.server.name(), title);
            return window && window->viewable;
        })) << name;
        ambrel.process.signal(SIGTERM);
        const auto status = ambrel.process.waitFor(std::chrono::seconds(60));
        ASSERT_TRUE(status) << name;
        EXPECT_EQ(status->exitCode(), 0) << name;
        EXPECT_FALSE(fs::exists(user.stateFile())) << name;
    }
}

// FFmpeg and curl, with the dozens of libraries they need, load when a stream or a download first needs them:
// a shown window has mapped none of them.
TEST(WindowProgramTest, TheWindowShowsWithoutTheVideoAndDownloadLibraries)
{
    Desktop desktop;
    ProgramUser user(desktop.server.name());
    RunningAmbrel ambrel(user);
    ASSERT_TRUE(waitFor([&] {
        const auto window = findWindow(desktop.server.name(), title);
        return window && window->viewable;
    }));
    // /proc/<pid>/maps lists every file mapped into the running process.
    std::ifstream maps("/proc/" + std::to_string(ambrel.process.pid()) + "/maps");
    const std::string mapped {std::istreambuf_iterator<char>(maps), {}};
    // Checks that the map was read and the widget library is loaded. Otherwise an empty read would
    // pass the absence checks below.
    ASSERT_NE(mapped.find("libQt6Widgets"), std::string::npos);
    for (const char* library : {"libavcodec", "libavutil", "libswscale", "libcurl"})
        EXPECT_EQ(mapped.find(library), std::string::npos) << library;
    ambrel.process.signal(SIGTERM);
    const auto status = ambrel.process.waitFor(std::chrono::seconds(60));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exitCode(), 0);
}

} // namespace

} // namespace amb::test
