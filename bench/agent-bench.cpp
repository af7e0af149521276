// What the guest agent costs on an X display.
//   agent-bench [polls]
// Uses $DISPLAY, else starts an Xvfb of its own; starts openbox when no window manager runs. Drives the
// PatternWindow fixture. Prints:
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
#include "X11TestSupport.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

namespace {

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

int windowPollPart(const std::string& name, int polls)
{
    constexpr int windows = 50;
    const auto display = amb::x11::XDisplay::shared(name);
    const auto server = std::make_shared<amb::x11::EwmhWindowServer>(display);
    // The manager first: it then takes each window in as it maps, and lists it once it has.
    std::unique_ptr<amb::test::WindowManager> manager;
    if (!server->hasWindowManager())
        manager = std::make_unique<amb::test::WindowManager>();
    std::vector<std::unique_ptr<amb::test::PatternWindow>> patterns;
    std::set<std::uint32_t> ids;
    for (int i = 0; i < windows; ++i) {
        patterns.push_back(std::make_unique<amb::test::PatternWindow>(0.25, 1, "Amb Poll " + std::to_string(i)));
        ids.insert(patterns.back()->window);
    }
    const auto list = std::make_shared<amb::ServerWindowList>(server, amb::ServerWindowList::Options {});
    amb::WindowTracker tracker(list, std::make_shared<amb::LockedWindowCache>(), {}, nullptr);
    // Every window of this run listed and on screen (windows of an earlier run may still be closing).
    const auto allListed = [&] {
        std::size_t found = 0;
        for (const auto& w : list->current({}, true))
            found += ids.count(w.windowID) && w.isOnScreen;
        return found == ids.size();
    };
    // The manager focuses the newest window a little after listing it.
    const std::int32_t newest = patterns.back()->process.pid();
    if (!waitFor([&] { return allListed() && server->frontmostPID() == newest; }, std::chrono::seconds(20))) {
        std::fprintf(stderr, "agent-bench: the window manager did not list and focus every window\n");
        return 1;
    }
    tracker.poll(); // announces them all

    xcb_connection_t* c = display->xcb();
    std::vector<double> pollMs, roundTripMs;
    std::size_t events = 0;
    for (int i = 0; i < polls; ++i) {
        auto start = Clock::now();
        for (const auto& event : tracker.poll()) {
            ++events;
            std::fprintf(stderr, "agent-bench: poll %d: %s %u\n", i,
                         std::string(amb::WindowEvent::rawValue(event.kind)).c_str(), event.window.windowID);
        }
        pollMs.push_back(msSince(start));
        start = Clock::now();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        roundTripMs.push_back(msSince(start));
    }
    // Nothing changed meanwhile, so a poll that saw a change misread the list.
    if (xcb_connection_has_error(c) || !allListed() || events > 0) {
        std::fprintf(stderr, "agent-bench: %zu window events while nothing changed\n", events);
        return 1;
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
    std::unique_ptr<amb::bench::Child> server;
    const std::string name = amb::bench::display(server);
    if (name.empty()) {
        std::fprintf(stderr, "agent-bench: no display\n");
        return 1;
    }
    return windowPollPart(name, polls);
}
