#pragma once

#include "AmbCore/Support/ChildProcess.h"

#include <time.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace amb::test {

// The display the X tests run on ($AMB_TEST_DISPLAY, else $DISPLAY); empty when there is none.
std::string testDisplay();

// The test-pattern window program on the test display; `window` is its X window id. With `reportInput` it
// writes a line per key and button it receives ("key <keysym hex> down", "button 1 down <x> <y>"), read with
// `process.readLine`.
class PatternWindow {
public:
    explicit PatternWindow(double scale = 1, int fps = 60, const std::string& title = "Amb TestPattern",
                           bool reportInput = false);
    std::uint32_t window = 0;
    ChildProcess process;
};

// A window manager on a display (the test display by default) while the object lives.
class WindowManager {
public:
    explicit WindowManager(const std::string& display = testDisplay());
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ChildProcess process;

private:
    // The probe's connection stays open: closed, its window ids go to the next client (a pattern window), and the
    // manager, still busy with the probe, would treat the new window as the old one.
    _XDisplay* probeConnection_ = nullptr;
};

// A plain Xlib connection to a display (the test display by default) for the test's own requests.
struct XConnection {
    explicit XConnection(const std::string& name = testDisplay());
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    _XDisplay* display;
};

// A clipboard read's deadline: two seconds from now.
inline std::chrono::steady_clock::time_point readDeadline()
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(2);
}

// Polls `condition` every 5 ms until it holds or `timeout` passes.
template <typename F>
bool waitFor(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        struct timespec pause {0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
    return condition();
}

} // namespace amb::test
