// Window capture cost and key-to-pixel latency on an X display.
//   capture-bench [samples]
// Uses $DISPLAY, else starts an Xvfb of its own. Drives the PatternWindow program built beside it (1280 × 800).
// Prints:
//   metric capture_ms_p50 / capture_ms_p95    grab of the window's composited pixmap + copy into a pipeline buffer
//   metric shm_read_ms_p50 / shm_read_ms_p95  bare XShmGetImage of the same window, measured interleaved
//   ratio capture_vs_shm                      capture p50 / bare read p50
//   metric key_to_pixel_ms_p50 / _p95         F1 through XTEST → capture at 60 fps → H.264 → decode → square read
//   metric capture_threads                    threads the capture side adds for 16 windows captured at once
//   metric x_connections                      X connections the process holds meanwhile
//   ratio capture16_vs_capture1               CPU time per delivered window frame, 16 windows against one
#include "BenchProcess.h"

#include "AmbCore/Support/MonoClock.h"
#include "AmbCore/Measure/Stats.h"
#include "AmbCore/Support/ChildProcess.h"
#include "AmbStream/Capture/ImageScaler.h"
#include "AmbStream/Capture/WindowCapture.h"
#include "AmbStream/Codec/VideoDecoder.h"
#include "AmbStream/Codec/VideoEncoder.h"
#include "AmbStream/Input/InputInjector.h"
#include "AmbStream/Measure/ProbeMeasurement.h"
#include "Platform/Capture/WindowGrabber.h"
#include "AmbCore/Wire/KeyCodes.h"
#include "Platform/X11/X11Platform.h"
#include "Platform/X11/XDisplay.h"
#include "Platform/X11/XShmImage.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using amb::bench::cpuNs;
using amb::bench::display;

constexpr int fps = 60;

double ms(std::uint64_t ns)
{
    return double(ns) / 1e6;
}

void report(const char* name, const std::vector<double>& samples)
{
    std::printf("metric %s_p50 %.3f\n", name, amb::Stats::percentile(samples, 50).value_or(0));
    std::printf("metric %s_p95 %.3f\n", name, amb::Stats::percentile(samples, 95).value_or(0));
}

int threadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        count += 1;
    return count;
}

// Many windows at once on one capture thread and one connection: what it costs per window frame against one.
int manyWindows(const std::string& name, const std::filesystem::path& program)
{
    constexpr int windows = 16;
    constexpr int windowFps = 30;
    std::vector<amb::ChildProcess> patterns;
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < windows; ++i) {
        patterns.push_back(amb::bench::startReporting({program.string(), "--title", "Amb Pattern " + std::to_string(i),
                                                       "--scale", "1", "--fps", std::to_string(windowFps), "--display",
                                                       name}));
        const std::string ready = amb::bench::readLine(patterns.back(), 10000);
        if (ready.rfind("ready ", 0) != 0) {
            std::fprintf(stderr, "capture-bench: pattern window %d did not start\n", i);
            return 1;
        }
        ids.push_back(static_cast<std::uint32_t>(std::stoul(ready.substr(6))));
    }

    const int threadsBefore = threadCount();
    const int connectionsBefore = amb::x11::XDisplay::openConnections();
    auto thread = std::make_shared<amb::CaptureThread>(amb::x11::grabberFactory(amb::x11::XDisplay::shared(name)));
    std::atomic<std::uint64_t> frames{0};
    auto onFrame = [&](const amb::PixelBufferRef&, const amb::FrameGeometry&) { frames.fetch_add(1); };

    // CPU time of this process per delivered frame while `count` windows are captured for `seconds`.
    int threadsUsed = 0;
    int connections = 0;
    auto measure = [&](int count, double seconds) {
        std::vector<std::unique_ptr<amb::WindowCapture>> captures;
        for (int i = 0; i < count; ++i) {
            captures.push_back(std::make_unique<amb::WindowCapture>(thread, ids[std::size_t(i)], fps, 1.0, onFrame));
            captures.back()->start();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // first frames, buffers allocated
        threadsUsed = std::max(threadsUsed, threadCount() - threadsBefore);
        connections = std::max(connections, amb::x11::XDisplay::openConnections() - connectionsBefore);
        const auto framesBefore = frames.load();
        const auto cpuBefore = cpuNs();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const auto cpu = cpuNs() - cpuBefore;
        const auto delivered = frames.load() - framesBefore;
        captures.clear();
        return delivered ? double(cpu) / double(delivered) : 0.0;
    };
    const double one = measure(1, 3);
    const double sixteen = measure(windows, 3);
    std::printf("metric capture_threads %d\n", threadsUsed);
    std::printf("metric x_connections %d\n", connections);
    std::printf("metric capture1_cpu_us_per_frame %.1f\n", one / 1000);
    std::printf("metric capture16_cpu_us_per_frame %.1f\n", sixteen / 1000);
    std::printf("ratio capture16_vs_capture1 %.3f\n", one > 0 ? sixteen / one : 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int samples = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    std::unique_ptr<amb::test::XvfbServer> server;
    const std::string name = display(server);
    if (name.empty()) {
        std::fprintf(stderr, "capture-bench: no display\n");
        return 1;
    }
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "PatternWindow";
    auto pattern = amb::bench::startReporting(
        {program.string(), "--scale", "2", "--fps", std::to_string(fps), "--display", name});
    const std::string ready = amb::bench::readLine(pattern, 10000);
    if (ready.rfind("ready ", 0) != 0) {
        std::fprintf(stderr, "capture-bench: %s did not start\n", program.c_str());
        return 1;
    }
    const auto window = static_cast<std::uint32_t>(std::stoul(ready.substr(6)));

    // Capture cost against the bare shared-memory read, interleaved so both see the same load.
    {
        auto grabber = amb::x11::grabberFactory(amb::x11::XDisplay::shared(name))->open(window);
        auto bareDisplay = amb::x11::XDisplay::open(name);
        if (!grabber || !bareDisplay)
            return 1;
        const auto size = grabber->windowSize();
        auto bare = amb::x11::XShmImage::create(bareDisplay, size.width, size.height);
        amb::ImageScaler scaler;
        std::vector<double> capture, shm;
        for (int i = 0; i < samples + 10; ++i) {
            const auto t0 = amb::MonoClock::nowNs();
            auto result = grabber->grab(true);
            amb::PixelBufferRef buffer;
            if (result.outcome == amb::WindowGrabber::Outcome::frame)
                buffer = scaler.convert(result.image, size.width, size.height);
            const auto t1 = amb::MonoClock::nowNs();
            bare->read(window);
            const auto t2 = amb::MonoClock::nowNs();
            if (i >= 10 && buffer) { // the first rounds warm caches and allocate
                capture.push_back(ms(t1 - t0));
                shm.push_back(ms(t2 - t1));
            }
        }
        report("capture_ms", capture);
        report("shm_read_ms", shm);
        std::printf("ratio capture_vs_shm %.3f\n",
                    amb::Stats::percentile(capture, 50).value_or(0) / amb::Stats::percentile(shm, 50).value_or(1));
    }

    // Key to pixel through capture, encoder and decoder.
    {
        Display* control = XOpenDisplay(name.c_str());
        XSetInputFocus(control, window, RevertToParent, CurrentTime);
        XSync(control, False);
        amb::ProbeMeasurement probe(0);
        std::mutex codecLock;
        std::shared_ptr<amb::VideoEncoder> encoder;
        amb::VideoDecoder decoder;
        std::uint64_t frameID = 0;
        std::vector<double> codecTimes; // under codecLock
        auto onDecoded = [&](const amb::DecodedFrame& frame) { probe.onFrame(*frame.pixelBuffer, 2.0); };
        amb::WindowCapture capture(
            std::make_shared<amb::CaptureThread>(amb::x11::grabberFactory(amb::x11::XDisplay::shared(name))), window,
            fps, 1.0,
            [&](const amb::PixelBufferRef& buffer, const amb::FrameGeometry&) {
                std::lock_guard lock(codecLock);
                if (!encoder)
                    encoder = amb::makeEncoder(amb::VideoCodec::h264, buffer->width(), buffer->height(), fps);
                const auto start = amb::MonoClock::nowNs();
                amb::FrameInfo info{1, ++frameID, start, 100, 0, 100};
                encoder->encode(buffer, info, [&, start](amb::EncodedFrame frame) {
                    try {
                        decoder.decode(frame.header, frame.payload, onDecoded);
                        codecTimes.push_back(ms(amb::MonoClock::nowNs() - start));
                    } catch (const std::exception& error) {
                        std::fprintf(stderr, "capture-bench: decode failed: %s\n", error.what());
                    }
                });
            });
        capture.start();
        amb::InputInjector injector(amb::InputInjector::Mode::hid,
                                    amb::x11::posterFactory(amb::x11::XDisplay::shared(name)));
        std::vector<double> latencies;
        int timeouts = 0;
        const int keySamples = std::max(10, samples / 5);
        const int warmUp = 4; // the encoder and decoder are made on the first frames
        for (int i = 0; i < keySamples + warmUp; ++i) {
            const bool white = i % 2 == 0;
            amb::InputEvent key;
            key.kind = white ? amb::InputEvent::Kind::keyDown : amb::InputEvent::Kind::keyUp;
            key.keyCode = amb::keys::f1;
            key.windowID = window;
            const auto latency = probe.measure(white, std::chrono::seconds(2), [&] { injector.inject(key, {}, 0); });
            if (i < warmUp)
                continue;
            if (latency)
                latencies.push_back(*latency);
            else
                timeouts += 1;
            // A pause of a few frames, off the frame grid, so samples do not lock to it.
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + (i * 7) % 17));
        }
        capture.stop();
        {
            std::lock_guard lock(codecLock);
            if (encoder)
                encoder->invalidate();
        }
        report("key_to_pixel_ms", latencies);
        {
            std::lock_guard lock(codecLock);
            report("encode_decode_ms", codecTimes);
        }
        std::printf("metric key_to_pixel_timeouts %d\n", timeouts);
        std::printf("metric frame_interval_ms %.3f\n", 1000.0 / fps);
        XCloseDisplay(control);
    }
    return manyWindows(name, program);
}
