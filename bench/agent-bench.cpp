// What the guest agent costs on an X display.
//   agent-bench [polls]
// Uses $DISPLAY, else starts an Xvfb of its own; starts openbox when no window manager runs. Drives the
// PatternWindow program built beside it. Prints:
//   metric poll_ms_p50 / poll_ms_p95   one window poll (list, cache, differ) with 50 windows open
//   metric roundtrip_ms_p50            one bare round trip to the server, measured interleaved
//   ratio poll_vs_roundtrip            poll p50 / round-trip p50
#include "AmbAgent/LockedWindowCache.h"
#include "AmbAgent/ServerWindowList.h"
#include "AmbAgent/WindowTracker.h"
#include "AmbCore/Measure/Stats.h"
#include "Platform/X11/EwmhWindowServer.h"
#include "Platform/X11/XDisplay.h"
#include "Support/BenchDisplay.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using amb::bench::Child;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename F>
bool waitFor(F condition, std::chrono::seconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int windowPollPart(const std::string& name, const std::filesystem::path& program, int polls)
{
    constexpr int windows = 50;
    const auto display = amb::x11::XDisplay::shared(name);
    const auto server = std::make_shared<amb::x11::EwmhWindowServer>(display);
    std::vector<std::unique_ptr<Child>> patterns;
    for (int i = 0; i < windows; ++i) {
        patterns.push_back(std::make_unique<Child>(
            std::vector<std::string> {program.string(), "--title", "Amb Poll " + std::to_string(i), "--scale", "0.25",
                                      "--fps", "1", "--display", name},
            true));
        if (patterns.back()->readLine(10000).rfind("ready ", 0) != 0) {
            std::fprintf(stderr, "agent-bench: pattern window %d did not start\n", i);
            return 1;
        }
    }
    // Started after the windows, the manager takes them all in as it starts; a window mapped while it is
    // still starting could go unmanaged.
    std::unique_ptr<Child> manager;
    if (!server->hasWindowManager()) {
        manager = std::make_unique<Child>(std::vector<std::string> {"/usr/bin/openbox", "--sm-disable"}, false);
        if (!waitFor([&] { return server->hasWindowManager(); }, std::chrono::seconds(10))) {
            std::fprintf(stderr, "agent-bench: no window manager\n");
            return 1;
        }
    }
    const auto list = std::make_shared<amb::ServerWindowList>(server, amb::ServerWindowList::Options {});
    amb::WindowTracker tracker(list, std::make_shared<amb::LockedWindowCache>(), {}, nullptr);
    if (!waitFor([&] { return list->current({}, true).size() >= windows; }, std::chrono::seconds(20))) {
        std::fprintf(stderr, "agent-bench: the window manager did not list every window\n");
        return 1;
    }
    tracker.poll(); // announces them all

    xcb_connection_t* c = display->xcb();
    std::vector<double> pollMs, roundTripMs;
    for (int i = 0; i < polls; ++i) {
        auto start = Clock::now();
        tracker.poll();
        pollMs.push_back(msSince(start));
        start = Clock::now();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        roundTripMs.push_back(msSince(start));
    }
    const double poll = amb::Stats::percentile(pollMs, 50).value_or(0);
    const double roundTrip = amb::Stats::percentile(roundTripMs, 50).value_or(0);
    std::printf("metric poll_ms_p50 %.3f\n", poll);
    std::printf("metric poll_ms_p95 %.3f\n", amb::Stats::percentile(pollMs, 95).value_or(0));
    std::printf("metric roundtrip_ms_p50 %.4f\n", roundTrip);
    std::printf("ratio poll_vs_roundtrip %.2f\n", roundTrip > 0 ? poll / roundTrip : 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int polls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    std::unique_ptr<Child> server;
    const std::string name = amb::bench::display(server);
    if (name.empty()) {
        std::fprintf(stderr, "agent-bench: no display\n");
        return 1;
    }
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "PatternWindow";
    return windowPollPart(name, program, polls);
}
