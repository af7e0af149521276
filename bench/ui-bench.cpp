// The Find Apps screen's speed, offscreen.
// - scan_to_screen_vs_scan: a scan of 2,000 Intel-only bundles in a temporary home through the model (what
//   "--scan" starts) until the screen has painted its rows, against the bare scanner over the same tree in the
//   same run; medians of alternating rounds, after one unmeasured round of each. The bench waits as the program
//   does, asleep in the event loop, never spinning beside the model's worker thread.
// - refresh_ms_p95: one click that ticks a row among 5,000, until the list has finished repainting.
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"

#include "AmbCore/Scanner/AppScanner.h"
#include "AmbCore/Support/Folders.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/UI/AppRowModel.h"
#include "Ambrel/UI/FindAppsView.h"
#include "Ambrel/Windows/QtHostDesktop.h"
#include "Ambrel/Windows/StreamWindowManager.h"
#include "AmbStream/Render/QtPasteboard.h"

#include <QApplication>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int bundleCount = 2000;
constexpr int listRows = 5000;
constexpr int rounds = 9;
constexpr int clicks = 200;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

// Counts the paints of one widget.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the event loop as the program does, asleep until something happens (the worker's answer, a paint), so
// that a scan on a worker thread does not compete with the waiting for a core; a timer wakes it for the limit.
void spinUntil(const std::function<bool()>& done)
{
    const auto limit = Clock::now() + std::chrono::minutes(2);
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (Clock::now() > limit) {
            std::fprintf(stderr, "ui-bench: timed out\n");
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

double scanToScreen(amb::AppModel& model)
{
    model.scan.set(std::nullopt);
    amb::FindAppsView view(model);
    view.resize(1120, 720);
    view.show();
    spinUntil([&] { return view.isVisible(); });
    PaintCounter counter(view.list()->viewport());
    const auto started = Clock::now();
    model.runScan();
    spinUntil([&] { return !model.busy.get() && view.rows().rowCount() > 0; });
    const int before = counter.paints;
    spinUntil([&] { return counter.paints > before; });
    return seconds(started);
}

double bareScan()
{
    const auto started = Clock::now();
    const auto report = amb::AppScanner({amb::AppScanner::defaultRoots(), false, 3}).scan();
    if (report.apps.size() < std::size_t(bundleCount))
        std::exit(1);
    return seconds(started);
}

std::vector<amb::AppBundleInfo> listed()
{
    std::vector<amb::AppBundleInfo> apps;
    for (int i = 0; i < listRows; ++i) {
        amb::AppBundleInfo app;
        app.path = fmt::format("/Applications/App{:04}.app", i);
        app.name = fmt::format("App {:04}", i);
        app.bundleID = fmt::format("com.example.app{}", i);
        app.version = "1.0";
        app.archClass = i % 7 == 0 ? amb::ArchClass::universal : amb::ArchClass::intelOnly;
        apps.push_back(app);
    }
    return apps;
}

double refreshMs(amb::AppModel& model)
{
    const auto apps = listed();
    model.scan.set(amb::AppScanner::Report {{}, 1, {}, apps});
    model.assess(apps);
    amb::FindAppsView view(model);
    view.resize(1120, 720);
    view.show();
    QListView* list = view.list();
    PaintCounter counter(list->viewport());
    spinUntil([&] { return counter.paints > 0; });
    std::vector<double> times;
    for (int i = 0; i < clicks; ++i) {
        // Rows in view, away from the pinned header, and further down the list now and then.
        if (i % 20 == 0)
            list->scrollTo(view.rows().index((i * 97) % view.rows().rowCount()), QAbstractItemView::PositionAtTop);
        QCoreApplication::processEvents();
        const QPoint at(200, 80 + (i % 8) * 55);
        const int before = counter.paints;
        const auto started = Clock::now();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        spinUntil([&] { return counter.paints > before; });
        times.push_back(seconds(started) * 1000);
    }
    return percentile(times, 0.95);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
        unsetenv(name);
    QApplication application(argc, argv);
    const amb::test::TempFolder root;
    const amb::Folders::ScopedRoot scoped(root.path());
    for (int i = 0; i < bundleCount; ++i)
        amb::test::makeSimpleApp(amb::Folders::userApplications() / fmt::format("App{:04}.app", i),
                                 fmt::format("com.example.app{}", i));

    const fs::path program = fs::read_symlink("/proc/self/exe");
    amb::AppWorld world = amb::AppWorld::system({program.string()});
    world.session.windowManagers = amb::StreamWindowManager::factory(std::make_shared<amb::QtHostDesktop>());
    world.session.pasteboard = std::make_shared<amb::QtPasteboard>();
    const auto model = amb::AppModel::create(world);
    model->readOnly = true;

    std::vector<double> screens, scans;
    // Each side once unmeasured: the first scan fills the page cache, the first screen loads fonts and icons.
    bareScan();
    scanToScreen(*model);
    for (int round = 0; round < rounds; ++round) {
        scans.push_back(bareScan());
        screens.push_back(scanToScreen(*model));
    }
    const double screen = percentile(screens, 0.5), scan = percentile(scans, 0.5);
    std::printf("metric scan_to_screen_s %.4f\n", screen);
    std::printf("metric bare_scan_s %.4f\n", scan);
    std::printf("ratio scan_to_screen_vs_scan %.3f\n", screen / scan);
    std::printf("metric refresh_ms_p95 %.3f\n", refreshMs(*model));
    return 0;
}
