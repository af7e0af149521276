/*
 * Helpers for tests against a real X display: choosing the display, opening a connection, starting
 * the pattern-window helper program, and starting openbox as the window manager. The WindowManager
 * constructor blocks until openbox actually frames windows, and it keeps one probe connection open
 * until it is destroyed.
 */
#include "Support/X11/X11TestSupport.h"

#include "Support/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace amb::test {

std::string testDisplay()
{
    // AMB_TEST_DISPLAY wins over DISPLAY. Empty values are skipped, and the result is empty when
    // neither variable is set.
    if (const char* display = std::getenv("AMB_TEST_DISPLAY"); display && *display)
        return display;
    if (const char* display = std::getenv("DISPLAY"); display && *display)
        return display;
    return {};
}

XConnection::XConnection(const std::string& name) : display(XOpenDisplay(name.c_str()))
{
    if (!display)
        throw std::runtime_error("cannot open the display " + name);
}

XConnection::~XConnection()
{
    XCloseDisplay(display);
}

PatternWindow::PatternWindow(double scale, int fps, const std::string& title, bool reportInput)
    : process([&] {
          SpawnOptions options {AMB_PATTERN_WINDOW,
                                {"--scale", std::to_string(scale), "--fps", std::to_string(fps), "--title", title,
                                 "--display", testDisplay(), "--report-input", reportInput ? "1" : "0"}};
          options.output = ChildStream::pipe;
          return options;
      }())
{
    // The helper must print "ready <window id>" within ten seconds. A timeout gives an empty line
    // and fails the check below.
    const std::string line = process.readLine(std::chrono::seconds(10)).value_or("");
    if (line.rfind("ready ", 0) != 0)
        throw std::runtime_error("pattern window did not start: '" + line + "'");
    // The number starts after "ready ", which is six characters. A value that is not a number
    // makes stoul throw.
    window = static_cast<std::uint32_t>(std::stoul(line.substr(6)));
}

namespace {
SpawnOptions openboxCommand(const std::string& name)
{
    // The clients of the test display find it where the manager is.
    if (name == testDisplay())
        setenv("DISPLAY", name.c_str(), 1);
    SpawnOptions options {"/usr/bin/openbox", {"--sm-disable"}};
    options.environment = environmentWithDisplay(name);
    return options;
}
} // namespace

WindowManager::WindowManager(const std::string& name) : process(openboxCommand(name))
{
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        throw std::runtime_error("no display");
    // Managing starts a little after the manager selection is taken, and a map request made in between is lost:
    // a probe window, mapped again until the manager frames it, shows that managing has begun.
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    // Each outer attempt maps the probe again, then waits up to 300 ms for it to be reparented.
    // The attempts repeat for up to ten seconds.
    const bool ready = waitFor(
        [&] {
            XMapWindow(display, probe);
            XSync(display, False);
            return waitFor(
                [&] {
                    Window root = 0, parent = 0;
                    Window* children = nullptr;
                    unsigned count = 0;
                    XQueryTree(display, probe, &root, &parent, &children, &count);
                    if (children)
                        XFree(children);
                    // A parent other than the root means openbox has framed the probe.
                    return parent != root;
                },
                std::chrono::milliseconds(300));
        },
        std::chrono::seconds(10));
    // The probe is destroyed whether or not openbox started. The connection is closed only on
    // failure.
    XDestroyWindow(display, probe);
    XSync(display, False);
    if (!ready) {
        XCloseDisplay(display);
        throw std::runtime_error("openbox did not start");
    }
    probeConnection_ = display;
}

WindowManager::~WindowManager()
{
    XCloseDisplay(probeConnection_);
}

} // namespace amb::test
