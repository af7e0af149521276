/*
 * Benchmarks the test pattern's window over a dedicated stream rather than the mirrored one. It
 * starts the guest if needed, checks the run label, finds or launches the pattern window and
 * closes its host window, then starts the stream. Each streamed frame goes through a VideoTap into
 * a StreamReceiver, and each decoded frame goes into a ProbeMeasurement. measureLoop then blocks a
 * background thread for the frame-rate windows and the F1 latency samples. The stream is stopped
 * only after that, and the rows and a summary are written through a ResultWriter.
 */
#include "Ambrel/CLI/CLIBench.h"

#include "AmbCore/Measure/TestPatternSpec.h"
#include "AmbCore/Support/MonoClock.h"
#include "AmbCore/Support/OsVersion.h"
#include "AmbQtCore/Background.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/AmbrelVersion.h"
#include "AmbStream/Pipeline/StreamReceiver.h"
#include "AmbStream/Measure/ProbeMeasurement.h"
#include "AmbStream/Measure/ResultWriter.h"
#include "AmbStream/Transport/WireConnection.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/CLI/CLI.h"
#include "Ambrel/CLI/CLIVM.h"
#include "Ambrel/CLI/MeasureReport.h"
#include "Ambrel/CLI/VideoTap.h"
#include "Ambrel/Session/ErrorText.h"
#include "Ambrel/Session/GuestSession.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace amb::CLIBench {
namespace {

using namespace std::chrono_literals;
using CLI::result;
using CLI::say;

// Bounds each control request to the agent, including the request that starts the stream.
constexpr auto requestTimeout = 10s;
// Bounds the wait for each press or release to show up in the decoded frames.
constexpr auto sampleTimeout = 1s;
// Caps the release attempts per sample; the count used goes into the latency row.
constexpr int releaseTries = 5;

std::string transportWord(const AppModel& model, const AgentLink& link)
{
    // Simulation runs talk to the agent over a Unix socket, so the link is not asked for its
    // transport name.
    return model.isSimulation.get() ? "Unix socket" : CLIVM::shortTransport(link);
}

// Asks without waiting on the main thread; the answer, or none after an error.
QCoro::Task<std::optional<ControlMessage>> ask(std::shared_ptr<AgentLink> link, ControlMessage message)
{
    // The lambda holds its own copies of the link pointer and the message for the background
    // thread. Any exception becomes an empty answer, so callers treat a failed request and a
    // missing one alike.
    auto call = [link, message]() -> std::optional<ControlMessage> {
        try {
            return link->control()->request(message, requestTimeout);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    co_return co_await background(call);
}

void sleepFor(std::chrono::duration<double> span)
{
    // Blocks the calling thread, so it is meant for the background measuring thread and never for
    // the main one.
    std::this_thread::sleep_for(span);
}

} // namespace

void sendF1(AgentLink& link, std::uint32_t windowID, bool down, std::uint32_t& sequence)
{
    InputEvent event;
    event.kind = down ? InputEvent::Kind::keyDown : InputEvent::Kind::keyUp;
    event.button = InputEvent::Button::left;
    event.windowID = windowID;
    event.keyCode = TestPatternSpec::f1KeyCode;
    // Pre-increment makes the first event 1. Presses, releases and release retries share one
    // counter. For example, sample 1's press is 1 and its release is 2; if that release needed a
    // retry, the retry is 3 and sample 2's press is 4.
    event.sequence = ++sequence;
    link.sendInput(event);
}

void pauseBetweenSamples()
{
    // Seeded once per thread, so threads never share generator state. Each call draws a pause
    // uniformly between 0.02 and 0.06 s.
    thread_local std::mt19937 random {std::random_device {}()};
    sleepFor(std::chrono::duration<double>(std::uniform_real_distribution<double>(0.02, 0.06)(random)));
}

QCoro::Task<std::optional<GuestWindow>> findTestPattern(std::shared_ptr<AgentLink> link,
                                                        std::shared_ptr<SessionClock> clock)
{
    const std::string bundleID(TestPatternSpec::bundleID);
    for (int attempt = 1; attempt <= 20; ++attempt) {
        ControlMessage list = ControlMessage::listWindows {WindowQuery {std::nullopt, bundleID}};
        const auto answer = co_await ask(link, std::move(list));
        if (const auto* windows = answer ? answer->get<ControlMessage::windowList>() : nullptr) {
            // Takes the first window at layer 0 that is on screen. Windows on other layers, and
            // hidden windows, are skipped.
            const auto found = std::find_if(windows->windows.begin(), windows->windows.end(),
                                            [](const GuestWindow& window) { return window.layer == 0 && window.isOnScreen; });
            if (found != windows->windows.end())
                co_return *found;
        }
        // The launch is sent only after the first lookup fails, so a pattern that is already
        // running is not launched again. The launch's answer is ignored; the polling alone decides
        // the outcome.
        if (attempt == 1) {
            ControlMessage launch = ControlMessage::launchApp {LaunchRequest {bundleID, std::nullopt, {}}};
            co_await ask(link, std::move(launch));
        }
        // Twenty tries 500 ms apart give about ten seconds plus the request times before giving
        // up.
        co_await clock->sleep(500ms);
    }
    co_return std::nullopt;
}

Measured measureLoop(ProbeMeasurement& measurement, AgentLink& link, std::uint32_t windowID, std::int64_t fpsSeconds,
                     std::int64_t samples, const std::function<bool()>& isClosed)
{
    Measured measured;
    // Frames from the first two seconds after the stream starts are left out of every rate.
    sleepFor(2s);
    auto last = measurement.snapshot();
    auto lastTime = MonoClock::nowNs();
    // One frame-rate window per whole ten seconds, and at least one. For example, 60 gives 6, 25
    // gives 2 and 5 gives 1.
    const std::int64_t windows = std::max<std::int64_t>(1, fpsSeconds / 10);
    for (std::int64_t window = 1; window <= windows; ++window) {
        sleepFor(10s);
        const auto now = measurement.snapshot();
        const auto nowTime = MonoClock::nowNs();
        // The rate uses the measured elapsed time rather than a nominal 10 s. For example, 598
        // frames over 10.01 s gives about 59.74.
        const double elapsed = double(nowTime - lastTime) / 1e9;
        const double rate = double(now.frames - last.frames) / elapsed;
        measured.rates.push_back(rate);
        measured.fpsRows.push_back(MeasureReport::fpsRow(int(window), rate, now.frames - last.frames,
                                                         now.dropped - last.dropped, isClosed()));
        last = now;
        lastTime = nowTime;
        // The closed check comes after the row is pushed, so the window in which the link closed
        // is still reported.
        if (isClosed())
            break;
    }
    std::uint32_t sequence = 0;
    // In stability mode `samples` is 0, so no sample runs.
    for (std::int64_t sample = 1; sample <= samples; ++sample) {
        const auto latency =
            measurement.measure(true, sampleTimeout, [&] { sendF1(link, windowID, true, sequence); });
        if (!latency)
            ++measured.timeouts;
        // A timed-out press still stores timeoutMs, which keeps `latencies` one entry per sample,
        // in sample order.
        measured.latencies.push_back(latency.value_or(MeasureReport::timeoutMs));
        int tries = 0;
        bool released = false;
        while (!released && tries < releaseTries) {
            ++tries;
            released = measurement.measure(false, sampleTimeout, [&] { sendF1(link, windowID, false, sequence); })
                           .has_value();
        }
        measured.latencyRows.push_back(MeasureReport::latencyRow(int(sample), latency, tries, released));
        // A release never seen after all tries ends the run, as does a closed link. Either way,
        // the row for that sample is already recorded.
        if (!released || isClosed())
            break;
        pauseBetweenSamples();
    }
    return measured;
}

QCoro::Task<int> run(std::shared_ptr<AppModel> model, CLI::Options options)
{
    const std::string label = CLI::runLabel(options, *model);
    // Only the exact value "raw" selects raw frames; any other codec value, or none, means h264.
    const bool raw = options.has("codec") && options.values.at("codec") == "raw";
    const std::string codecWord = raw ? "raw" : "h264";
    // The default path is relative to the working directory. Making it absolute means the final
    // message names the full path.
    const std::filesystem::path out =
        std::filesystem::absolute(options.has("out") ? options.values.at("out") : "spike/window-stream/results");

    const auto session = model->session();
    const CLIVM::Started started = co_await CLIVM::ensureStarted(session);
    if (!started.link)
        co_return result(1, "guest not running: " + started.error);
    const auto link = started.link;
    const Hello hello = link->agentHello();
    // A refused label exits with 2 before anything runs in the guest.
    if (const auto refused = CLI::checkLabel(label, *model, hello.osVersion))
        co_return result(2, *refused);
    const std::string transport = transportWord(*model, *link);

    const auto window = co_await findTestPattern(link, model->world().clock);
    if (!window)
        co_return result(1, fmt::format("AmbTestPattern is not running in the guest — keep it first: Ambrel --cli "
                                        "app-test {}",
                                        (model->world().resources / "AmbTestPattern.app").string()));
    say(fmt::format("WINDOW: {} {}×{} pt", window->windowID, std::int64_t(window->frame.width),
                    std::int64_t(window->frame.height)));
    if (WindowManager* windows = session->windows())
        windows->close(window->windowID, false, false);

    // The offset passed is the frame height above the pattern's content height, clamped at 0. For
    // example, a 628-pt frame with a 600-pt content height gives 28; a shorter frame gives 0.
    auto measurement =
        std::make_shared<ProbeMeasurement>(std::max(0.0, window->frame.height - TestPatternSpec::contentHeight));
    auto receiver = std::make_shared<StreamReceiver>(false);
    const VideoTap tap(link, streamID, [receiver, measurement](const VideoFrameHeader& header, const Bytes& payload) {
        // contentScale arrives in hundredths and is floored at 0.5. For example, 200 gives 2.0 and
        // 0 gives 0.5.
        const double scale = std::max(0.5, header.contentScale / 100.0);
        receiver->handle(header, payload,
                         [&](const DecodedFrame& frame) { measurement->onFrame(*frame.pixelBuffer, scale); });
    });

    const StreamRequest request {streamID, window->windowID, 60, 1.0, raw ? VideoCodec::rawBGRA : VideoCodec::h264};
    std::string startError;
    // startError is captured by reference. That holds because the coroutine frame outlives the
    // background call it awaits, and the error is read only afterwards.
    auto start = [link, request, &startError] {
        try {
            link->control()->request(ControlMessage::startStream {request}, requestTimeout);
        } catch (const std::exception& error) {
            startError = error.what();
        }
    };
    co_await background(start);
    if (!startError.empty())
        co_return result(1, "stream did not start: " + startError);

    const std::string stamp = MeasureReport::stamp(std::time(nullptr));
    const ResultWriter writer {out, fmt::format("{}-{}-{}-vm-window", label, stamp, codecWord)};
    const std::int64_t stability = options.integer("stability", 0);
    // A positive `stability` switches modes: its value becomes the frame-rate seconds and latency
    // samples drop to 0. For example, `--stability 600` gives 60 windows and no latency file.
    const std::int64_t fpsSeconds = stability > 0 ? stability : options.integer("fps-seconds", 60);
    const std::int64_t samples = stability > 0 ? 0 : options.integer("samples", 1000);
    const auto connection = link->control()->connection();
    // Holding the connection pointer lets the background loop poll it without touching the
    // coroutine's locals.
    const std::function<bool()> isClosed = [connection] { return connection->isClosed(); };
    const std::uint32_t windowID = window->windowID;
    auto measure = [measurement, link, windowID, fpsSeconds, samples, isClosed] {
        return measureLoop(*measurement, *link, windowID, fpsSeconds, samples, isClosed);
    };
    const Measured measured = co_await background(measure);
    ControlMessage stop = ControlMessage::stopStream {streamID};
    // The stream is stopped only after measuring ends, and the stop answer is ignored.
    co_await ask(link, std::move(stop));

    MeasureReport::BenchRun run;
    run.label = label;
    run.codec = codecWord;
    run.when = stamp;
    run.host = fmt::format("{} {}", AmbrelVersion::arch, operatingSystemVersion());
    run.agent = fmt::format("{} {}", hello.arch, hello.osVersion);
    run.transport = transport;
    run.stability = stability > 0 ? stability : 0;
    run.samples = samples;
    run.rates = measured.rates;
    run.latencies = measured.latencies;
    run.timeouts = measured.timeouts;
    // Read after the stream is stopped, so it reports a link that closed at any point up to here.
    run.disconnected = isClosed();
    try {
        // Any failure while writing the files or the summary exits with 1, and the success message
        // is not printed.
        run.files.push_back(writer.write(stability > 0 ? "stability" : "fps", std::string(MeasureReport::fpsHeader),
                                         measured.fpsRows)
                                .filename()
                                .string());
        if (samples >= 1)
            run.files.push_back(
                writer.write("latency", std::string(MeasureReport::latencyHeader), measured.latencyRows)
                    .filename()
                    .string());
        const std::string summary = MeasureReport::benchSummary(run);
        writer.writeText("summary.md", summary);
        say(summary);
    } catch (...) {
        co_return result(1, "could not write results: " + errorText(std::current_exception()));
    }
    co_return result(0, "results in " + out.string());
}

} // namespace amb::CLIBench
