/*
 * Runs one app test from start to end. It reads the bundle, prints its predicted compatibility,
 * makes sure the virtual Mac is up and the app is kept, and launches it. It then waits for the
 * first streamed frame, takes screenshots, checks that the app stays running for the requested
 * minutes, quits it and prints a summary row. Any failed check ends the run with a result line:
 * code 2 for a refusal (wrong label or kind of app), 1 for a failure. MonoClock measures elapsed
 * seconds, while the world clock drives the sleeps and the alive deadline.
 */
#include "Ambrel/CLI/CLIAppTest.h"

#include "AmbCore/Compat/CompatAssessor.h"
#include "AmbCore/Support/MonoClock.h"
#include "AmbCore/Support/PngImage.h"
#include "AmbStream/Agent/AgentLink.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/CLI/AppTestReport.h"
#include "Ambrel/CLI/CLI.h"
#include "Ambrel/CLI/CLIVM.h"
#include "Ambrel/Session/GuestSession.h"
#include "Ambrel/Session/LaunchOrder.h"
#include "Ambrel/Windows/HostWindow.h"
#include "Platform/Capture/ScreenCapture.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <set>

namespace amb::CLIAppTest {
namespace {

using namespace std::chrono_literals;
using CLI::result;
using CLI::say;

// Polling intervals for the first-window wait and the alive check.
constexpr auto windowCheck = 500ms;
constexpr auto aliveCheck = 15s;
constexpr auto quitTime = 15s;
// Time for the window manager to restack raised windows and for them to draw again.
constexpr auto settleTime = 500ms;

double secondsSince(std::uint64_t t0)
{
    // Nanoseconds to seconds: 1,500,000,000 ns elapsed gives 1.5.
    return double(MonoClock::nowNs() - t0) / 1e9;
}

// The screen keeps no pixels of a covered window: the stream windows come to the front before they are shot.
void raiseStreamWindows(WindowManager* windows)
{
    if (!windows)
        return;
    // Popups and hidden windows are left where they are.
    for (const std::uint32_t windowID : windows->windowIDs())
        if (HostWindow* window = windows->window(windowID); window && !window->isPopup() && window->isVisible())
            window->orderFront();
}

std::string lastLogLines(const std::vector<std::string>& log)
{
    // At most the last three entries, or the whole log when it is shorter.
    const std::size_t from = log.size() > 3 ? log.size() - 3 : 0;
    return fmt::format("{}", fmt::join(log.begin() + std::ptrdiff_t(from), log.end(), " | "));
}

bool isKept(const AppModel& model, const std::string& bundleID)
{
    // An app already among the migrated apps is not kept again.
    for (const auto& app : model.state.get().migrated)
        if (app.bundleID == bundleID)
            return true;
    return false;
}

} // namespace

std::vector<std::string> screenshot(const std::string& bundleID, const std::filesystem::path& out,
                                    const WindowManager* windows, const ScreenCapture* screen)
{
    std::error_code ignored;
    // The folder is made even when no shot follows; a failure here is ignored and shows up later
    // as a failed write.
    std::filesystem::create_directories(out, ignored);
    std::vector<std::string> paths;
    if (!windows || !screen)
        return paths;
    // One time stamp for every shot of this call, so the names differ only by index.
    const auto stamp = std::int64_t(std::time(nullptr));
    int index = 0;
    for (const std::uint32_t windowID : windows->windowIDs()) {
        // The limit counts names used, not files written, because index advances before the grab,
        // which may fail.
        if (index == maxScreenshots)
            break;
        const HostWindow* window = windows->window(windowID);
        if (!window || window->isPopup() || !window->isVisible())
            continue;
        const auto path = out / AppTestReport::screenshotName(bundleID, stamp, index++);
        const auto image = screen->grabWindow(window->nativeID());
        if (!image)
            continue;
        try {
            PngImage::write(path, image->data, image->width, image->height, image->bytesPerRow);
            paths.push_back(path.string());
        } catch (const std::exception&) {
            // A screenshot that cannot be written is left out of the list.
        }
    }
    return paths;
}

QCoro::Task<int> run(std::shared_ptr<AppModel> model, CLI::Options options)
{
    if (options.positional.empty())
        co_return result(2, "usage: app-test <App.app> [--minutes M] [--out DIR] [--label L]");
    const bool simulation = model->isSimulation.get();
    const std::string label = CLI::runLabel(options, *model);
    // Checked before anything starts, and again after start against the guest's version.
    if (label == "apple-silicon-vm" && (!model->host->isAppleSilicon || simulation))
        co_return result(2, "the apple-silicon-vm label is only for runs on Apple silicon against the VM");

    // Made absolute, so a relative path is resolved against the current directory.
    const AppBundleInfo app = AppBundleInfo::read(std::filesystem::absolute(options.positional.front()));
    say(AppTestReport::appLine(app));
    say(AppTestReport::predictionLine(CompatAssessor::verdict(app, model->compat.get())));
    if (!AppTestReport::mayTest(app, simulation))
        co_return result(2, fmt::format("not x86_64-only ({}): replace it with a reserve, don't test it (testing.md)",
                                        AppTestReport::architectures(app)));
    if (!app.bundleID)
        co_return result(1, "no bundle identifier");
    const std::string bundleID = *app.bundleID;
    // Checked before anything starts: the identifier becomes part of a launch URL.
    auto launch = AppTestReport::launchURL(bundleID);
    if (!launch)
        co_return result(1, "bad bundle id: the app's CFBundleIdentifier is not a valid bundle identifier");

    const auto session = model->session();
    // Starts the VM if needed; a null link means it did not start.
    const CLIVM::Started started = co_await CLIVM::ensureStarted(session);
    if (!started.link)
        co_return result(1, "the virtual Mac did not start: " + started.error);
    if (const auto refused = CLI::checkLabel(label, *model, started.link->agentHello().osVersion))
        co_return result(2, *refused);

    if (!isKept(*model, bundleID)) {
        std::vector<AppBundleInfo> keep {app};
        const auto kept = co_await model->migrate(std::move(keep));
        const auto found = kept.find(app.path);
        // Results are keyed by app path; a missing or false entry means keeping failed, and the
        // last log lines say why.
        if (found == kept.end() || !found->second)
            co_return result(1, "keeping failed: " + lastLogLines(model->log.get()));
    }
    say("KEPT: yes");
    // Every elapsed time below is measured from here, after keeping.
    const std::uint64_t t0 = MonoClock::nowNs();

    std::set<std::string> keptIDs;
    for (const auto& kept : model->state.get().migrated)
        keptIDs.insert(kept.bundleID);
    // The launch uses the identifier and files from the parsed URL.
    LaunchOrder order {false, launch->bundleID, launch->files};
    co_await session->launch(std::move(order), std::move(keptIDs), nullptr, std::nullopt, true);
    say(fmt::format("LAUNCH_RETURNED_S: {:.1f}", secondsSince(t0)));

    const auto clock = model->world().clock;
    const double limit = double(AppTestReport::firstWindowLimit.count());
    std::optional<double> firstWindow;
    // Polls every 500 ms until frames appear or 105 s pass. The time is taken at the first poll
    // that sees a frame, so it can lag by up to one interval.
    while (secondsSince(t0) < limit) {
        if (CLI::framesShown(session->windows()) > 0) {
            firstWindow = secondsSince(t0);
            break;
        }
        co_await clock->sleep(windowCheck);
    }
    say(firstWindow ? fmt::format("FIRST_WINDOW_S: {:.1f}", *firstWindow)
                    : fmt::format("FIRST_WINDOW_S: none in {:.0f} s", limit));

    std::vector<std::string> screenshots;
    if (firstWindow) {
        // "--out" overrides the default folder; either one is made absolute.
        const std::filesystem::path out =
            std::filesystem::absolute(options.has("out") ? options.values.at("out") : "spike/app-screens/as");
        raiseStreamWindows(session->windows());
        co_await clock->sleep(settleTime);
        screenshots = screenshot(bundleID, out, session->windows(), model->world().screen.get());
    } else {
        const WindowManager* windows = session->windows();
        // Without a window, the window count and the session's last error are printed instead.
        say(fmt::format("HOST_WINDOWS: {} · LAST_ERROR: {}", windows ? windows->windowCount() : 0,
                        session->lastError().value_or("none")));
    }
    for (const auto& path : screenshots)
        say("SCREENSHOT: " + path);

    // One minute by default.
    const std::int64_t minutes = AppTestReport::clampMinutes(options.integer("minutes", 1));
    bool alive = false;
    if (firstWindow) {
        alive = true;
        // Negative minutes count as zero: the deadline is now, the loop never runs, and alive
        // stays true.
        const auto deadline = clock->uptime() + std::chrono::minutes(std::max<std::int64_t>(minutes, 0));
        while (clock->uptime() < deadline) {
            co_await clock->sleep(aliveCheck);
            // Checked every 15 s; once the app is missing from the running bundles, it counts as
            // not alive.
            if (!session->runningBundleIDs().contains(bundleID)) {
                alive = false;
                break;
            }
        }
    }
    say(fmt::format("ALIVE_AFTER_MIN: {} → {}", minutes, alive ? "true" : "false"));

    // "--keep-running" leaves the app open.
    if (!options.has("keep-running")) {
        const bool quit = co_await session->quit(bundleID, quitTime);
        say(quit ? "QUIT: done" : "QUIT: still running after 15 s (a dialog in the guest?)");
    }
    const AppTestReport::Row row {app.name,
                                  app.version,
                                  firstWindow,
                                  app.traits && app.traits->usesOpenGL,
                                  label,
                                  minutes,
                                  alive,
                                  screenshots.empty() ? std::nullopt : std::optional(screenshots.front())};
    say("ROW: " + AppTestReport::row(row));
    // Success depends only on a first window; a failed alive check still returns 0.
    if (firstWindow)
        co_return result(0, "launched and streamed — now check key functions by hand");
    co_return result(1, "no window appeared (see Ambrel's log and the guest window)");
}

} // namespace amb::CLIAppTest
