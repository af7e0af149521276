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

// The test-pattern window program on the test display; `window` is its X window id.
class PatternWindow {
public:
    explicit PatternWindow(double scale = 1, int fps = 60, const std::string& title = "Amb TestPattern");
    std::uint32_t window = 0;
    ChildProcess process;
};

// A window manager on the test display while the object lives.
class WindowManager {
public:
    WindowManager();
    ChildProcess process;
};

// A plain Xlib connection to the test display for the test's own requests.
struct XConnection {
    XConnection();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    _XDisplay* display;
};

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
