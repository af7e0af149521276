// How fast Ambrel starts: from exec to its first painted main window, against a bare Qt window program in the
// same run, and from `Ambrel --cli start` to the simulated agent's hello.
#include "BenchProcess.h"

#include "AmbCore/Measure/Stats.h"
#include "AmbCore/Support/ChildProcess.h"
#include "Support/PrivateFolder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace amb;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Starts on a virtual machine vary by tens of milliseconds: with a dozen of each program the ratio of their medians
// moved by ±0.1 from one run of the benchmark to the next.
constexpr int windowRuns = 36;
constexpr int guestRuns = 8;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The first top-level window mapped on `display` whose centre is no longer the server's black: painted.
bool waitForPaintedWindow(Display* display, std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes {};
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable ||
                attributes.width < 200)
                continue;
            XImage* image = XGetImage(display, children[i], attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes,
                                      ZPixmap);
            const bool painted = image && XGetPixel(image, 0, 0) != 0;
            if (image)
                XDestroyImage(image);
            if (painted) {
                XFree(children);
                return true;
            }
        }
        if (children)
            XFree(children);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::map<std::string, std::string> environmentFor(const fs::path& home, const std::string& display)
{
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    return {{"HOME", home.string()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
            {"DISPLAY", display},
            {"AMBREL_LOG_LEVEL", "error"},
            // Benchmarks talk to loopback only: the daily refresh asks the maker's server nothing.
            {"AMBREL_NO_NETWORK", "1"}};
}

std::optional<double> windowStart(const std::string& program, const std::map<std::string, std::string>& environment,
                                  Display* display)
{
    SpawnOptions options(program);
    options.environment = environment;
    options.inheritInput = false;
    const auto start = Clock::now();
    ChildProcess child(options);
    const bool painted = waitForPaintedWindow(display, std::chrono::seconds(60));
    const double ms = msSince(start);
    child.signal(SIGTERM);
    child.waitFor(std::chrono::seconds(30));
    return painted ? std::optional(ms) : std::nullopt;
}

std::optional<double> guestReady(const std::string& ambrel, std::map<std::string, std::string> environment)
{
    environment["QT_QPA_PLATFORM"] = "offscreen";
    SpawnOptions options(ambrel, {"--cli", "start"});
    options.environment = environment;
    options.inheritInput = false;
    options.output = ChildStream::pipe;
    const auto start = Clock::now();
    ChildProcess child(options);
    while (auto line = child.readLine(std::chrono::seconds(60))) {
        if (line->starts_with("AGENT_HELLO: ")) {
            const double ms = msSince(start);
            child.waitFor(std::chrono::seconds(30));
            return ms;
        }
    }
    return std::nullopt;
}

void print(const char* kind, const char* name, std::optional<double> value)
{
    if (value)
        std::printf("%s %s %.1f\n", kind, name, *value);
}

} // namespace

int main()
{
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string ambrel = (bin / "Ambrel").string();
    const std::string bare = (bin / "bare-qt-window").string();
    test::XvfbServer server(220, 239);
    Display* display = XOpenDisplay(server.name().c_str());
    if (!display) {
        std::fprintf(stderr, "app-start: no display\n");
        return 1;
    }
    const test::PrivateFolder root; // the agent refuses world-writable places, and the checkout may lie in one
    const fs::path home = root / "home";
    const auto environment = environmentFor(home, server.name());

    std::vector<double> ambrelTimes, bareTimes, guestTimes;
    // Interleaved, so both programs meet the same load.
    for (int run = 0; run < windowRuns; ++run) {
        if (auto ms = windowStart(ambrel, environment, display))
            ambrelTimes.push_back(*ms);
        if (auto ms = windowStart(bare, environment, display))
            bareTimes.push_back(*ms);
    }
    for (int run = 0; run < guestRuns; ++run)
        if (auto ms = guestReady(ambrel, environment))
            guestTimes.push_back(*ms);
    XCloseDisplay(display);

    const auto p50 = Stats::percentile(ambrelTimes, 50);
    const auto bareP50 = Stats::percentile(bareTimes, 50);
    print("metric", "start_to_window_ms_p50", p50);
    print("metric", "start_to_window_ms_p95", Stats::percentile(ambrelTimes, 95));
    print("metric", "bare_qt_window_ms_p50", bareP50);
    if (p50 && bareP50 && *bareP50 > 0)
        std::printf("ratio start_vs_bare_qt %.2f\n", *p50 / *bareP50);
    print("metric", "sim_guest_ready_ms", Stats::median(guestTimes));
    return ambrelTimes.empty() || bareTimes.empty() || guestTimes.empty() ? 1 : 0;
}
