/*
 * Sets up a private D-Bus session for accessibility tests and starts fixture apps, retrying until
 * they show. shared() builds the one session lazily: start() points the process environment at a
 * folder of its own, launches dbus-daemon there and waits for the bus socket. waitFor is the
 * polling used by both.
 */
#include "Support/AccessibilitySession.h"

#include <cstdlib>
#include <thread>

namespace amb::test {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Checks the condition first, then sleeps 100 ms between checks; it fails only once the
    // deadline has passed.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

std::unique_ptr<ChildProcess> startShown(const SpawnOptions& options, const std::function<bool(pid_t pid)>& shown)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto app = std::make_unique<ChildProcess>(options);
        // Waiting stops early when the app has ended, and only an app still running counts as
        // shown. There are up to three tries, and each failed one is stopped within 5 s.
        if (waitFor([&] { return !app->isRunning() || shown(app->pid()); }) && app->isRunning())
            return app;
        app->stop(std::chrono::seconds(5));
    }
    return nullptr;
}

AccessibilitySession* AccessibilitySession::shared()
{
    // Built once, on the first call. When there is no display or the bus did not come up, every
    // later call also answers null.
    static const std::unique_ptr<AccessibilitySession> session = [] {
        const char* display = std::getenv("AMB_TEST_DISPLAY");
        std::unique_ptr<AccessibilitySession> started(new AccessibilitySession);
        if (!display || !*display || !started->start(display))
            started.reset();
        return started;
    }();
    return session.get();
}

bool AccessibilitySession::start(const char* display)
{
    const auto run = folder_.path() / "run";
    std::filesystem::create_directories(run);
    // Owner-only access, as a runtime folder must have.
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    // These variables are set in this process before the daemon starts, so processes started from
    // its environment afterwards point at this session.
    const std::string bus = (run / "bus").string();
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder_.path() / "config").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
    ::setenv("DISPLAY", display, 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    SpawnOptions options("/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + bus});
    // Quiet, and holding none of our streams: what the bus starts (the accessibility bus) inherits them, and a
    // test runner waits for every holder of a test's output.
    options.output = ChildStream::null;
    options.errors = ChildStream::null;
    daemon_ = std::make_unique<ChildProcess>(std::move(options));
    // The daemon creates the socket file once it listens; the wait lasts up to the 20 s default.
    return waitFor([&] { return std::filesystem::exists(bus); });
}

} // namespace amb::test
