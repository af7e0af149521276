// Key to pixel over the whole road in Simulation, and what the agent and the host spend on it.
//   e2e-bench [samples] [scale]
// Two Xvfb servers of its own: the guest display, where the PatternWindow program built beside it draws a
// 640 × 400 point pattern at the given scale (2 unless told: 1280 × 800 pixels) 60 times a second (and at once when F1 changes its square), and the host display, where
// this process shows the window's stream on Qt's xcb platform. The road: the real AmbrelAgent started by the
// Simulation backend on the guest display, streaming H.264 at 60 fps over its link to the host's stream window
// manager, which shows it in a real stream window. Each sample presses or releases F1 through XTEST on the host
// display into that window (host window → stream view → input channel → agent → guest window) and reads the
// host window's square back from the host display until it shows the new colour.
// Reduced from the full application: the host side is the stream window manager over the Qt desktop on the
// agent's link, without the guest session that would otherwise own both (no launch, menus or clipboard), and
// the window is handed to the manager here (id, pid, frame) rather than taken from the agent's window list.
// Prints:
//   metric floor_ms_p50 / floor_ms_p95         the same key and square check on the pattern window on its display
//   metric key_to_pixel_ms_p50 / _p95          host window road, after a warm-up
//   metric key_to_pixel_timeouts               samples whose colour never showed within 2 s
//   metric cpu_cores_agent / cpu_cores_host    CPU time over wall time of the agent and of this host process
//                                              (the sampling thread left out) while the samples ran
//   ratio key_to_pixel_vs_floor                road p50 over floor p50
#include "BenchProcess.h"

#include "AmbCore/Measure/Stats.h"
#include "AmbCore/Measure/TestPatternSpec.h"
#include "AmbCore/Support/MonoClock.h"
#include "AmbQtCore/MainThread.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "AmbStream/Render/StreamView.h"
#include "Ambrel/Windows/QtHostDesktop.h"
#include "Ambrel/Windows/StreamWindow.h"
#include "Ambrel/Windows/StreamWindowManager.h"
#include "Support/PrivateFolder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <QApplication>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {


// 640 × 400 points drawn as 1280 × 800 pixels, unless the command line gives another scale.
double patternScale = 2;
constexpr auto sampleTimeout = std::chrono::seconds(2);

void report(const char* name, const std::vector<double>& samples)
{
    std::printf("metric %s_p50 %.3f\n", name, amb::Stats::percentile(samples, 50).value_or(0));
    std::printf("metric %s_p95 %.3f\n", name, amb::Stats::percentile(samples, 95).value_or(0));
}

// Reads the pattern's probe square from a window on one display, `origin` pixels into the window.
class SquareReader {
public:
    SquareReader(Display* display, Window window, QPoint origin) : display_(display), window_(window)
    {
        using namespace amb::TestPatternSpec;
        x_ = origin.x() + int((squareX + 8) * patternScale);
        y_ = origin.y() + int((squareY + 8) * patternScale);
        side_ = unsigned((squareSize - 16) * patternScale);
    }

    std::optional<bool> isWhite() const
    {
        XImage* image = XGetImage(display_, window_, x_, y_, side_, side_, AllPlanes, ZPixmap);
        if (!image)
            return std::nullopt;
        double sum = 0;
        int count = 0;
        for (unsigned y = 0; y < side_; y += 4)
            for (unsigned x = 0; x < side_; x += 4) {
                const unsigned long pixel = XGetPixel(image, int(x), int(y));
                sum += 0.299 * double((pixel >> 16) & 0xff) + 0.587 * double((pixel >> 8) & 0xff) +
                       0.114 * double(pixel & 0xff);
                count += 1;
            }
        XDestroyImage(image);
        return sum / count > amb::TestPatternSpec::whiteThreshold;
    }

private:
    Display* display_;
    Window window_;
    int x_ = 0, y_ = 0;
    unsigned side_ = 0;
};

// F1 down (white) or up (black) through XTEST into the focused window, then the time until `square` shows it.
std::optional<double> sample(Display* display, const SquareReader& square, bool white)
{
    const KeyCode f1 = XKeysymToKeycode(display, XK_F1);
    const auto start = amb::MonoClock::nowNs();
    XTestFakeKeyEvent(display, f1, white ? True : False, CurrentTime);
    XFlush(display);
    const auto deadline = start + std::uint64_t(std::chrono::nanoseconds(sampleTimeout).count());
    while (amb::MonoClock::nowNs() < deadline) {
        if (square.isWhite() == white)
            return double(amb::MonoClock::nowNs() - start) / 1e6;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::nullopt;
}

struct Run {
    std::vector<double> latencies;
    int timeouts = 0;
};

// `count` samples after `warmUp`, alternating colours, off the frame grid so they do not lock to it.
Run measure(Display* display, const SquareReader& square, int warmUp, int count,
            const std::function<void()>& onWarm = {})
{
    Run run;
    for (int i = 0; i < warmUp + count; ++i) {
        if (i == warmUp && onWarm)
            onWarm();
        const auto latency = sample(display, square, i % 2 == 0);
        if (i >= warmUp) {
            if (latency)
                run.latencies.push_back(*latency);
            else
                run.timeouts += 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + (i * 7) % 17));
    }
    return run;
}

std::optional<pid_t> childNamed(const std::string& name)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::FILE* file = std::fopen((entry.path() / "stat").c_str(), "r");
        if (!file)
            continue;
        char comm[64] = {};
        int parent = 0;
        const int read = std::fscanf(file, "%*d (%63[^)]) %*c %d", comm, &parent);
        std::fclose(file);
        if (read == 2 && parent == getpid() && comm == name)
            return pid_t(std::stoi(pid));
    }
    return std::nullopt;
}

amb::StreamWindow* streamWindow(std::uint32_t guestWindowID)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<amb::StreamWindow*>(widget);
            window && window->guestWindowID() == guestWindowID && window->isVisible())
            return window;
    return nullptr;
}

std::uint64_t threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000ull + std::uint64_t(now.tv_nsec);
}

} // namespace

int main(int argc, char** argv)
{
    const int samples = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    if (argc > 2)
        patternScale = std::clamp(std::atoi(argv[2]), 1, 2);
    std::optional<amb::test::XvfbServer> guestServer, hostServer;
    try {
        guestServer.emplace(amb::bench::firstDisplay(150), amb::bench::lastDisplay(150));
        hostServer.emplace(amb::bench::firstDisplay(150), amb::bench::lastDisplay(150));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "e2e-bench: no displays: %s\n", error.what());
        return 1;
    }
    const std::string guest = guestServer->name(), host = hostServer->name();
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    auto pattern = amb::bench::startReporting(
        {(folder / "PatternWindow").string(), "--scale", std::to_string(int(patternScale)), "--fps", "60", "--display", guest});
    const std::string ready = amb::bench::readLine(pattern, 10000);
    if (ready.rfind("ready ", 0) != 0) {
        std::fprintf(stderr, "e2e-bench: the pattern window did not start\n");
        return 1;
    }
    const auto guestWindow = static_cast<Window>(std::stoul(ready.substr(6)));

    // The floor: the pattern window read on its own display.
    Display* guestDisplay = XOpenDisplay(guest.c_str());
    XSetInputFocus(guestDisplay, guestWindow, RevertToParent, CurrentTime);
    XSync(guestDisplay, False);
    const Run floor = measure(guestDisplay, SquareReader(guestDisplay, guestWindow, {}), 10, std::max(10, samples / 4));
    // An odd number of samples ends with F1 held down, and the road's presses would then meet a key already down.
    XTestFakeKeyEvent(guestDisplay, XKeysymToKeycode(guestDisplay, XK_F1), False, CurrentTime);
    XSync(guestDisplay, False);
    XCloseDisplay(guestDisplay);

    // The agent inherits the guest display; Qt draws on the host display.
    setenv("DISPLAY", guest.c_str(), 1);
    std::vector<std::string> qtArguments{"e2e-bench", "-platform", "xcb", "-display", host};
    std::vector<char*> qtArgv;
    for (auto& argument : qtArguments)
        qtArgv.push_back(argument.data());
    int qtArgc = int(qtArgv.size());
    QApplication app(qtArgc, qtArgv.data());

    const amb::test::PrivateFolder root; // the agent refuses world-writable places
    auto backend = std::make_shared<amb::SimulatedGuestBackend>(root / "guest", folder / "AmbrelAgent");
    std::shared_ptr<amb::AgentLink> link;
    try {
        link = backend->start([](const std::string&) {});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "e2e-bench: the agent did not start: %s\n", error.what());
        return 1;
    }
    const auto agentPid = childNamed("AmbrelAgent");

    auto desktop = std::make_shared<amb::QtHostDesktop>();
    auto manager = amb::StreamWindowManager::factory(desktop)(
        amb::WindowManager::Params{link, amb::VideoCodec::h264, QPoint(0, 0), true});
    amb::GuestWindow shown;
    shown.windowID = std::uint32_t(guestWindow);
    shown.pid = pattern.pid();
    shown.title = "Amb TestPattern";
    shown.frame = {0, 0, 640 * patternScale, 400 * patternScale};
    shown.isOnScreen = true;
    shown.isFocused = true;
    QCoro::waitFor(manager->show(shown, true));
    amb::StreamWindow* window = streamWindow(shown.windowID);
    if (!window) {
        std::fprintf(stderr, "e2e-bench: no stream window\n");
        return 1;
    }
    window->activateWindow();
    const auto hostWindow = static_cast<Window>(window->winId());
    const QPoint viewOrigin = window->view()->mapTo(window, QPoint(0, 0));

    Run road;
    double agentCores = 0, hostCores = 0;
    std::thread sampler([&] {
        Display* hostDisplay = XOpenDisplay(host.c_str());
        const SquareReader square(hostDisplay, hostWindow, viewOrigin);
        for (int i = 0; i < 200 && !square.isWhite().has_value(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        XSetInputFocus(hostDisplay, hostWindow, RevertToParent, CurrentTime);
        XSync(hostDisplay, False);
        // Keys reach the view only once Qt has taken the focus in.
        for (int i = 0; i < 200; ++i) {
            bool active = false;
            amb::MainThread::run([&] { active = window->isActiveWindow() && window->view()->hasFocus(); });
            if (active)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::uint64_t wallStart = 0, agentStart = 0, processStart = 0, samplerStart = 0;
        road = measure(hostDisplay, square, 20, samples, [&] {
            wallStart = amb::MonoClock::nowNs();
            agentStart = agentPid ? amb::bench::processCpuNs(*agentPid) : 0;
            processStart = amb::bench::cpuNs();
            samplerStart = threadCpuNs();
        });
        const double wall = double(amb::MonoClock::nowNs() - wallStart);
        if (agentPid)
            agentCores = double(amb::bench::processCpuNs(*agentPid) - agentStart) / wall;
        const auto sampler = threadCpuNs() - samplerStart;
        hostCores = double(amb::bench::cpuNs() - processStart - sampler) / wall;
        XCloseDisplay(hostDisplay);
        amb::MainThread::post([] { QCoreApplication::exit(0); }); // quit() would ask the stream windows to close
    });
    QApplication::exec();
    sampler.join();


    report("floor_ms", floor.latencies);
    std::printf("metric floor_timeouts %d\n", floor.timeouts);
    report("key_to_pixel_ms", road.latencies);
    std::printf("metric key_to_pixel_timeouts %d\n", road.timeouts);
    std::printf("metric cpu_cores_agent %.3f\n", agentCores);
    std::printf("metric cpu_cores_host %.3f\n", hostCores);
    const double floorP50 = amb::Stats::percentile(floor.latencies, 50).value_or(0);
    std::printf("ratio key_to_pixel_vs_floor %.3f\n",
                floorP50 > 0 ? amb::Stats::percentile(road.latencies, 50).value_or(0) / floorP50 : 0);
    std::fflush(stdout);
    manager->shutdown();
    link->close();
    backend->stop();
    return road.latencies.empty() ? 1 : 0;
}
