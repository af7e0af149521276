// The agent's streaming cost: N pattern windows (N = 1, 4, 16) drawn at 60 fps, each streamed at 60 fps as H.264
// through the agent's stream manager into a host receiver that decodes every frame in a process of its own, so
// that the CPU time measured here is the agent side's alone.
//   agent-bench [seconds per N]
// Uses $DISPLAY, else starts an Xvfb of its own. Drives the PatternWindow program built beside it (640 × 400).
// Prints, for each N:
//   metric agent_cpu_cores_per_window_nN   CPU time of the agent side per wall second and window
//   metric agent_fps_per_window_nN         frames the agent encoded and sent per second and window
//   metric host_decoded_fps_per_window_nN  frames the host decoded per second and window (key frames' start included)
//   metric agent_cpu_us_per_frame_nN       CPU time of the agent side per frame sent
// and
//   ratio agent16_vs_agent1                CPU per window with 16 windows against one (goal ≤ 1.2)
//   ratio agent16_vs_agent1_per_frame      CPU per frame sent, 16 windows against one: the same, fair when a loaded
//                                          machine delivers fewer frames with 16 windows
// and then, with 50 windows open under a window manager (openbox is started when none runs):
//   metric poll_ms_p50 / poll_ms_p95       one window poll (list, cache, differ)
//   metric roundtrip_ms_p50                one bare round trip to the server, measured interleaved
//   ratio poll_vs_roundtrip                poll p50 / round-trip p50
#include "BenchProcess.h"

#include "AmbAgent/Streams/CaptureStreamManager.h"
#include "AmbStream/Pipeline/StreamReceiver.h"
#include "AmbStream/Transport/Sockets.h"
#include "AmbStream/Transport/WireConnection.h"
#include "Platform/X11/X11Platform.h"

#include "AmbAgent/Apps/RunningBundleTable.h"
#include "AmbAgent/LockedWindowCache.h"
#include "AmbAgent/ServerWindowList.h"
#include "AmbAgent/WindowTracker.h"
#include "AmbCore/Measure/Stats.h"
#include "Platform/X11/EwmhWindowServer.h"
#include "Platform/X11/XDisplay.h"
#include "Support/X11/X11TestSupport.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int fps = 60;
constexpr int counts[] = {1, 4, 16};

// The host end: one connection per N, each decoded as it arrives; when one closes, "decoded <index> <frames>"
// goes to `results`. Runs in a child forked before any thread exists.
[[noreturn]] void host(std::vector<amb::UniqueFd> connections, int results)
{
    std::mutex lock;
    std::condition_variable closed;
    int open = static_cast<int>(connections.size());
    std::vector<std::shared_ptr<amb::WireConnection>> links;
    for (std::size_t index = 0; index < connections.size(); ++index) {
        auto link = amb::WireConnection::make(std::move(connections[index]), "host");
        auto receiver = std::make_shared<amb::StreamReceiver>(false);
        auto decoded = std::make_shared<std::atomic<std::uint64_t>>(0);
        link->start(
            [receiver, decoded](const amb::WireMessage& message) {
                if (const auto* video = message.get<amb::WireMessage::video>())
                    receiver->handle(video->header, video->data, [&](const amb::DecodedFrame&) { decoded->fetch_add(1); });
            },
            [&, index, decoded](std::exception_ptr) {
                const std::string line = "decoded " + std::to_string(index) + " " + std::to_string(decoded->load()) + "\n";
                [[maybe_unused]] auto written = ::write(results, line.data(), line.size());
                std::lock_guard guard(lock);
                open -= 1;
                closed.notify_all();
            });
        links.push_back(std::move(link));
    }
    std::unique_lock guard(lock);
    closed.wait(guard, [&] { return open == 0; });
    std::_Exit(0);
}

// Counts the pictures the agent's encoders take in, to price one frame.
class CountingEncoder final : public amb::VideoEncoder {
public:
    CountingEncoder(std::shared_ptr<amb::VideoEncoder> inner, std::shared_ptr<std::atomic<std::uint64_t>> count)
        : inner_(std::move(inner)), count_(std::move(count))
    {
    }
    amb::VideoCodec codec() const override { return inner_->codec(); }
    void encode(const amb::PixelBufferRef& buffer, const amb::FrameInfo& info, Output output) override
    {
        count_->fetch_add(1);
        inner_->encode(buffer, info, std::move(output));
    }
    void requestKeyframe() override { inner_->requestKeyframe(); }
    void invalidate() override { inner_->invalidate(); }
    bool lowLatencyRateControl() const override { return inner_->lowLatencyRateControl(); }

private:
    const std::shared_ptr<amb::VideoEncoder> inner_;
    const std::shared_ptr<std::atomic<std::uint64_t>> count_;
};

// Runs the main thread's event loop for a while; the main thread is idle meanwhile.
void runEvents(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the task to its end on the main thread's event loop; false when it threw.
bool finish(QCoro::Task<void> task)
{
    auto done = std::make_shared<int>(0); // 1 ok, 2 failed
    auto watch = [](QCoro::Task<void> task, std::shared_ptr<int> done) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
            *done = 1;
        } catch (...) {
            *done = 2;
        }
    };
    [[maybe_unused]] auto watching = watch(std::move(task), done);
    while (*done == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return *done == 1;
}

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
    // As the agent reads it: each window owner's app looked up in the running-bundle table.
    amb::ServerWindowList::Options options;
    const auto bundles = std::make_shared<amb::RunningBundleTable>();
    options.bundles = [bundles](const std::set<std::int32_t>& pids) { return bundles->identifiers(pids); };
    const auto list = std::make_shared<amb::ServerWindowList>(server, options);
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
    using namespace amb;
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 5.0;

    // The host process first, while this one has no other thread.
    std::vector<UniqueFd> agentEnds;
    std::vector<UniqueFd> hostEnds;
    for ([[maybe_unused]] int n : counts) {
        auto [agentEnd, hostEnd] = socketPair();
        agentEnds.push_back(std::move(agentEnd));
        hostEnds.push_back(std::move(hostEnd));
    }
    int results[2] = {-1, -1};
    if (pipe2(results, O_CLOEXEC) != 0)
        return 1;
    const pid_t hostPid = fork();
    if (hostPid == 0) {
        close(results[0]);
        agentEnds.clear();
        host(std::move(hostEnds), results[1]);
    }
    close(results[1]);
    hostEnds.clear();
    const bench::ForkedChild hostProcess(hostPid);
    const UniqueFd resultReader(results[0]);

    QCoreApplication app(argc, argv);
    std::unique_ptr<amb::test::XvfbServer> server;
    const std::string name = bench::display(server);
    if (name.empty()) {
        std::fprintf(stderr, "agent-bench: no display\n");
        return 1;
    }
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "PatternWindow";
    std::vector<ChildProcess> patterns;
    std::vector<std::uint32_t> windows;
    for (int i = 0; i < counts[std::size(counts) - 1]; ++i) {
        patterns.push_back(bench::startReporting({program.string(), "--title", "Amb Pattern " + std::to_string(i),
                                                  "--scale", "1", "--fps", std::to_string(fps), "--display", name}));
        const std::string ready = bench::readLine(patterns.back(), 10000);
        if (ready.rfind("ready ", 0) != 0) {
            std::fprintf(stderr, "agent-bench: pattern window %d did not start\n", i);
            return 1;
        }
        windows.push_back(static_cast<std::uint32_t>(std::stoul(ready.substr(6))));
    }

    const auto grabbers = x11::grabberFactory(x11::XDisplay::shared(name));
    const auto encoded = std::make_shared<std::atomic<std::uint64_t>>(0);
    const auto manager = CaptureStreamManager::make(
        std::make_shared<CaptureThread>(grabbers), std::make_shared<EchoCounter>(),
        [encoded](VideoCodec codec, int width, int height, int rate) -> std::shared_ptr<VideoEncoder> {
            return std::make_shared<CountingEncoder>(makeEncoder(codec, width, height, rate), encoded);
        });

    std::vector<double> coresPerWindow;
    std::vector<double> cpuPerFrame;
    for (std::size_t phase = 0; phase < std::size(counts); ++phase) {
        const int n = counts[phase];
        auto video = WireConnection::make(std::move(agentEnds[phase]), "video");
        video->start([](const WireMessage&) {});
        for (int i = 0; i < n; ++i) {
            const StreamRequest request{static_cast<std::uint32_t>(i + 1), windows[std::size_t(i)], fps, 1.0,
                                        VideoCodec::h264};
            if (!finish(manager->start(request, video))) {
                std::fprintf(stderr, "agent-bench: stream of window %u did not start\n", request.windowID);
                return 1;
            }
        }
        runEvents(std::chrono::seconds(1)); // first key frames, encoders warmed up
        const auto framesBefore = encoded->load();
        const auto cpuBefore = bench::cpuNs();
        const auto wallBefore = std::chrono::steady_clock::now();
        runEvents(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
        const double cpu = double(bench::cpuNs() - cpuBefore) / 1e9;
        const auto framesEncoded = encoded->load() - framesBefore;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        finish(manager->stopAll());
        const double streamed = wall + 1.0;
        video->close();

        const std::string line = bench::readLineFrom(resultReader.get(), 10000);
        const auto frames = line.empty() ? 0.0 : std::atof(line.substr(line.rfind(' ') + 1).c_str());
        coresPerWindow.push_back(cpu / wall / n);
        std::printf("metric agent_cpu_cores_per_window_n%d %.4f\n", n, coresPerWindow.back());
        std::printf("metric agent_fps_per_window_n%d %.1f\n", n, double(framesEncoded) / wall / n);
        std::printf("metric host_decoded_fps_per_window_n%d %.1f\n", n, frames / streamed / n);
        cpuPerFrame.push_back(framesEncoded ? cpu / double(framesEncoded) : 0);
        std::printf("metric agent_cpu_us_per_frame_n%d %.1f\n", n, cpuPerFrame.back() * 1e6);
        std::fflush(stdout);
    }
    std::printf("ratio agent16_vs_agent1 %.3f\n", coresPerWindow.front() > 0 ? coresPerWindow.back() / coresPerWindow.front() : 0);
    std::printf("ratio agent16_vs_agent1_per_frame %.3f\n", cpuPerFrame.front() > 0 ? cpuPerFrame.back() / cpuPerFrame.front() : 0);
    patterns.clear();
    return windowPollPart(name, 400);
}
