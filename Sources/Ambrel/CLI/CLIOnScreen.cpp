/*
 * Measures key-to-pixel latency as read back from the host's own screen. It requires a screen, a
 * running guest, an accepted label and a kept test pattern. It launches the pattern through the
 * session and waits until its mirrored host window has shown frames. It then raises that window,
 * with a LevelRestore undoing this on every exit, and captures a small probe region into an
 * OnScreenWatcher. A follow task moves that region whenever the window moves, while measureLoop
 * times F1 presses on a background thread. Afterwards the follow task is stopped before the
 * capture stream is destroyed, and the results are written.
 */
#include "Ambrel/CLI/CLIOnScreen.h"

#include "AmbCore/Measure/TestPatternSpec.h"
#include "AmbCore/Support/OsVersion.h"
#include "AmbCore/Support/PngImage.h"
#include "AmbQtCore/Background.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/AmbrelVersion.h"
#include "AmbStream/Measure/ResultWriter.h"
#include "AmbStream/Transport/WireConnection.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/CLI/AppTestReport.h"
#include "Ambrel/CLI/CLI.h"
#include "Ambrel/CLI/CLIBench.h"
#include "Ambrel/CLI/CLIVM.h"
#include "Ambrel/CLI/MeasureReport.h"
#include "Ambrel/CLI/OnScreenWatcher.h"
#include "Ambrel/CLI/ProbeRegion.h"
#include "Ambrel/Session/ErrorText.h"
#include "Ambrel/Session/GuestSession.h"
#include "Ambrel/Session/LaunchOrder.h"
#include "Ambrel/Windows/HostWindow.h"
#include "Platform/Capture/ScreenCapture.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <set>

namespace amb::CLIOnScreen {
namespace {

using namespace std::chrono_literals;
using CLI::result;
using CLI::say;

constexpr auto sampleTimeout = 1000ms;
constexpr int releaseTries = 5;
// With 500 ms between checks, the mirrored window gets up to 30 seconds to appear and show frames.
constexpr int mirrorChecks = 60;
// The rate asked of the screen capture for the probe region.
constexpr double captureRate = 120;
// How often the follow task checks whether the mirrored window has moved.
constexpr auto followInterval = 250ms;
const std::string notShown = "the test pattern was not shown on this computer's display (run it in the graphical "
                             "session, not over SSH)";

std::string rect(const ScreenArea& area)
{
    return fmt::format("({}, {}, {}, {})", area.x, area.y, area.width, area.height);
}

// Puts the mirrored window back at its own level when the command ends, whichever way.
class LevelRestore {
public:
    LevelRestore(std::shared_ptr<GuestSession> session, std::uint32_t windowID, bool above)
        : session_(std::move(session)), windowID_(windowID), above_(above)
    {
    }
    ~LevelRestore()
    {
        // The window is looked up again by ID, so if it has gone by then, nothing happens. Copying
        // is deleted, so the level is restored once.
        if (WindowManager* windows = session_->windows())
            if (HostWindow* window = windows->window(windowID_))
                window->setAbove(above_);
    }
    LevelRestore(const LevelRestore&) = delete;
    LevelRestore& operator=(const LevelRestore&) = delete;

private:
    const std::shared_ptr<GuestSession> session_;
    const std::uint32_t windowID_;
    const bool above_;
};

// What the follow task shares with the command.
struct Follow {
    // Shared by pointer between run and followWindow. run sets `stop` and reads `moves` after the
    // task ends; a null `stream` means there is no region to move.
    std::shared_ptr<GuestSession> session;
    std::shared_ptr<SessionClock> clock;
    std::shared_ptr<ScreenCapture> screen;
    ScreenRegionStream* stream = nullptr;
    std::uint32_t windowID = 0;
    ScreenArea screenArea;
    double titleBar = 0;
    double scale = 1;
    bool stop = false;
    int moves = 0;
};

// Moves the read region along with the mirrored window until told to stop.
QCoro::Task<void> followWindow(std::shared_ptr<Follow> follow)
{
    std::optional<ScreenArea> last;
    for (;;) {
        WindowManager* windows = follow->session->windows();
        HostWindow* window = windows ? windows->window(follow->windowID) : nullptr;
        const auto area = window ? follow->screen->windowArea(window->nativeID()) : std::nullopt;
        // A move is applied only when the current area differs from the last known one. The first
        // area seen is just recorded, and a window that cannot be found leaves `last` unchanged.
        if (area && last && *area != *last && follow->stream) {
            const ScreenArea region = ProbeRegion::region(*area, follow->screenArea, follow->titleBar, follow->scale);
            // The region is relative to the screen, so the screen's origin is added, the same way
            // the initial watch adds it.
            follow->stream->setRegion({follow->screenArea.x + region.x, follow->screenArea.y + region.y, region.width,
                                       region.height});
            ++follow->moves;
            say(fmt::format("PROBE_RECT_MOVED: window {} → rect {},{}", rect(*area), region.x, region.y));
        }
        if (area)
            last = area;
        // The stop flag is checked after each pass, so a pass always runs first. Stopping can lag
        // by up to one 250 ms sleep.
        if (follow->stop)
            co_return;
        co_await follow->clock->sleep(followInterval);
    }
}

} // namespace

Measured measureLoop(OnScreenWatcher& watcher, AgentLink& link, std::uint32_t windowID, std::int64_t samples,
                     const std::function<bool()>& isClosed)
{
    Measured measured;
    std::uint32_t sequence = 0;
    const auto press = [&](bool down, std::chrono::milliseconds timeout) {
        // The watcher is armed before the key is sent, so a change that shows up very quickly is
        // still the one waited for.
        const auto done = watcher.arm(down);
        CLIBench::sendF1(link, windowID, down, sequence);
        return watcher.wait(done, timeout);
    };
    // One release is sent before any samples and its outcome is not checked. The diagnostics
    // printed next show the state the samples start from.
    press(false, 2000ms);
    say("PROBE_START: " + watcher.diagnostics());
    for (std::int64_t sample = 1; sample <= samples; ++sample) {
        std::optional<double> latency;
        // Nanoseconds become milliseconds. For example, 16,700,000 ns gives 16.7 ms.
        if (const auto ns = press(true, sampleTimeout))
            latency = double(*ns) / 1e6;
        else if (++measured.timeouts <= 3)
            say(fmt::format("PROBE_TIMEOUT {}: {}", sample, watcher.diagnostics()));
        measured.latencies.push_back(latency.value_or(MeasureReport::timeoutMs));
        int tries = 0;
        bool released = false;
        while (!released && tries < releaseTries) {
            ++tries;
            released = press(false, sampleTimeout).has_value();
        }
        measured.rows.push_back(MeasureReport::latencyRow(int(sample), latency, tries, released));
        if (sample % 100 == 0)
            say(fmt::format("PROGRESS: {}/{} · timeouts {}", sample, samples, measured.timeouts));
        // More than 50 timeouts ends the run, as does a release never seen or a closed link.
        if (!released || isClosed() || measured.timeouts > 50)
            break;
        CLIBench::pauseBetweenSamples();
    }
    return measured;
}

QCoro::Task<int> run(std::shared_ptr<AppModel> model, CLI::Options options)
{
    const std::string label = CLI::runLabel(options, *model);
    // At least one sample always runs. For example, `--samples 0` gives 1.
    const std::int64_t samples = std::max<std::int64_t>(1, options.integer("samples", 1000));
    const std::filesystem::path out =
        std::filesystem::absolute(options.has("out") ? options.values.at("out") : "spike/window-stream/results");
    // X11 asks no permission to read the screen, but without an X display there is no screen to read.
    const auto screen = model->world().screen;
    if (!screen || !screen->available())
        co_return result(2, "needs the X display of the graphical session to read the screen: run it there, with "
                            "DISPLAY set");

    const auto session = model->session();
    const CLIVM::Started started = co_await CLIVM::ensureStarted(session);
    if (!started.link)
        co_return result(1, "the virtual Mac did not start: " + started.error);
    const auto link = started.link;
    const Hello hello = link->agentHello();
    if (const auto refused = CLI::checkLabel(label, *model, hello.osVersion))
        co_return result(2, *refused);

    std::set<std::string> kept;
    // The kept set, taken from the migrated apps, is checked for the pattern and then handed to
    // the launch.
    for (const auto& app : model->state.get().migrated)
        kept.insert(app.bundleID);
    const std::string bundleID(TestPatternSpec::bundleID);
    if (!kept.contains(bundleID))
        co_return result(1, fmt::format("AmbTestPattern is not kept yet: Ambrel --cli app-test {} --minutes 0 first",
                                        (model->world().resources / "AmbTestPattern.app").string()));
    const auto launch = AppTestReport::launchURL(bundleID);
    if (!launch)
        co_return result(1, "bad url");
    LaunchOrder order {false, launch->bundleID, launch->files};
    co_await session->launch(std::move(order), std::move(kept), nullptr, std::nullopt, true);

    const auto clock = model->world().clock;
    const auto guestWindow = co_await CLIBench::findTestPattern(link, clock);
    if (!guestWindow)
        co_return result(1, "AmbTestPattern has no window in the guest");
    const std::uint32_t windowID = guestWindow->windowID;
    HostWindow* window = nullptr;
    // No sleep follows a successful check. A window counts only once the window manager reports
    // frames shown.
    for (int check = 0; check < mirrorChecks && !window; ++check) {
        WindowManager* windows = session->windows();
        if (windows && windows->window(windowID) && CLI::framesShown(windows) > 0)
            window = windows->window(windowID);
        else
            co_await clock->sleep(500ms);
    }
    const auto screenArea = screen->screen();
    if (!window || !screenArea)
        co_return result(1, notShown);

    // The current level is recorded before the window is forced above. Every return from here on
    // puts it back, including the error returns.
    const LevelRestore restore(session, windowID, window->isAbove());
    window->setAbove(true);
    window->makeKeyAndOrderFront();
    co_await clock->sleep(1500ms);
    // The window may have gone while the command slept.
    window = session->windows() ? session->windows()->window(windowID) : nullptr;
    // The area is measured after the 1.5 s pause, from the window looked up again by ID.
    const auto windowArea = window ? screen->windowArea(window->nativeID()) : std::nullopt;
    if (!windowArea)
        co_return result(1, notShown);

    auto follow = std::make_shared<Follow>();
    follow->session = session;
    follow->clock = clock;
    follow->screen = screen;
    follow->windowID = windowID;
    follow->screenArea = *screenArea;
    follow->titleBar = ProbeRegion::titleBarHeight(guestWindow->frame.height);
    follow->scale = window->backingScale();
    // The title bar height comes from the guest frame's height and the scale from the host
    // window's backing scale. Both are kept in Follow so later moves compute the region the same
    // way.
    const ScreenArea region = ProbeRegion::region(*windowArea, *screenArea, follow->titleBar, follow->scale);
    say(fmt::format("PROBE_RECT: {},{} 32×32 pt on display {} · window {} on screen {}", region.x, region.y,
                    screen->displayName(), rect(*windowArea), rect(*screenArea)));

    std::error_code ignored;
    // Errors here are ignored. A directory that could not be made shows up as a failed screenshot,
    // which is skipped, or as a failed write at the end.
    std::filesystem::create_directories(out, ignored);
    if (const auto image = screen->grabWindow(window->nativeID())) {
        try {
            PngImage::write(out / (label + "-onscreen-window.png"), image->data, image->width, image->height,
                            image->bytesPerRow);
        } catch (const std::exception&) {
            // The screenshot only helps to read a run.
        }
    }

    auto watcher = std::make_shared<OnScreenWatcher>();
    watcher->setDumpTo(out / (label + "-onscreen-probe.png"));
    std::unique_ptr<ScreenRegionStream> stream;
    try {
        // The callback keeps the watcher alive for as long as the stream can deliver frames.
        stream = screen->watch({screenArea->x + region.x, screenArea->y + region.y, region.width, region.height},
                               captureRate, [watcher](const GrabbedImage& image, std::uint64_t time) {
                                   watcher->onFrame(image, time);
                               });
    } catch (const std::exception& error) {
        co_return result(1, std::string("screen capture did not start: ") + error.what());
    }
    // The stream pointer is set before the follow task is created, so even the first detected move
    // is applied.
    follow->stream = stream.get();
    QCoro::Task<void> following = followWindow(follow);

    const auto connection = link->control()->connection();
    const std::function<bool()> isClosed = [connection] { return connection->isClosed(); };
    auto measure = [watcher, link, windowID, samples, isClosed] {
        return measureLoop(*watcher, *link, windowID, samples, isClosed);
    };
    // The follow task keeps adjusting the region while the background thread measures.
    const Measured measured = co_await background(measure);
    follow->stop = true;
    // The task is awaited before the stream pointer is cleared and the stream is destroyed, so the
    // follow task never reaches a destroyed stream.
    co_await std::move(following);
    follow->stream = nullptr;
    stream.reset();

    MeasureReport::OnScreenRun run;
    run.label = label;
    run.when = MeasureReport::stamp(std::time(nullptr));
    run.host = fmt::format("{} {}", AmbrelVersion::arch, operatingSystemVersion());
    run.agent = hello.osVersion;
    // Without a window manager the codec is reported as "?"; otherwise it comes from the session
    // settings.
    run.codec = !session->windows()                                     ? "?"
                : model->state.get().settings.codec == VideoCodec::rawBGRA ? "raw"
                                                                           : "h264";
    // The backing scale is shown as an integer. For example, 2.0 shows as "2×".
    run.display = fmt::format("{} {}×", screen->displayName(), std::int64_t(follow->scale));
    run.samples = samples;
    run.latencies = measured.latencies;
    run.timeouts = measured.timeouts;
    run.moves = follow->moves;
    const ResultWriter writer {out, fmt::format("{}-{}-onscreen", label, run.when)};
    try {
        run.file = writer.write("latency", std::string(MeasureReport::latencyHeader), measured.rows).filename().string();
        const std::string summary = MeasureReport::onScreenSummary(run);
        writer.writeText("summary.md", summary);
        say(summary);
    } catch (...) {
        co_return result(1, "could not write results: " + errorText(std::current_exception()));
    }
    // The exit code comes from the run's own figures, even though the files were written.
    co_return result(MeasureReport::onScreenExitCode(run), "results in " + out.string());
}

} // namespace amb::CLIOnScreen
