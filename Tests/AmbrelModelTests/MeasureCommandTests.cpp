/*
 * Tests for the command-line report and measuring helpers. They cover the text lines and table
 * rows of the app test report, which apps may be tested, launch URL checks and minute clamping.
 * They also cover the CSV rows, percentiles, verdicts and summary of the measure report, and the
 * watcher that times a colour change on screen. The app helper builds bundle info and GreyFrame
 * builds padded pixel buffers, so each case states only its inputs and the expected output.
 */
#include "AmbCore/Measure/TestPatternSpec.h"
#include "Ambrel/CLI/AppTestReport.h"
#include "Ambrel/CLI/MeasureReport.h"
#include "Ambrel/CLI/OnScreenWatcher.h"
#include "Ambrel/CLI/ProbeRegion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace amb::test {
namespace {

using MeasureReport::Verdict;

// Builds bundle info with a fixed path and the name "Old", so only the architectures, their class,
// the bundle ID and the version vary. The architectures are added in the order given.
AppBundleInfo app(std::vector<MachOArch::Kind> kinds, ArchClass archClass, std::optional<std::string> bundleID,
                  std::optional<std::string> version)
{
    AppBundleInfo info;
    info.path = "/Apps/Old.app";
    info.name = "Old";
    info.bundleID = std::move(bundleID);
    info.version = std::move(version);
    for (const auto kind : kinds)
        info.archs.emplace_back(kind);
    info.archClass = archClass;
    return info;
}

// A missing version or bundle ID prints as "?". The architectures are joined with commas in the
// order added, and an empty list leaves "archs=" bare.
TEST(AppTestReportTest, TheAppLineNamesWhatWasReadAndQuestionMarksWhatWasNot)
{
    using K = MachOArch::Kind;
    struct Case {
        AppBundleInfo info;
        const char* line;
    };
    const Case cases[] = {
        {app({K::x86_64}, ArchClass::intelOnly, "com.old.app", "2.1"), "APP: Old 2.1 com.old.app archs=x86_64 class=intelOnly"},
        {app({K::x86_64, K::arm64}, ArchClass::universal, std::nullopt, std::nullopt),
         "APP: Old ? ? archs=x86_64,arm64 class=universal"},
        {app({}, ArchClass::unknown, "com.x", std::nullopt), "APP: Old ? com.x archs= class=unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppTestReport::appLine(c.info), c.line);

    // The prediction line holds the status, "(likely)" when flagged, and the reason. A default
    // verdict reads "untested" followed by a trailing space, because the reason is empty.
    CompatVerdict verdict;
    verdict.status = CompatDatabase::Status::limited;
    verdict.likely = true;
    verdict.reason = "OpenGL";
    EXPECT_EQ(AppTestReport::predictionLine(verdict), "PREDICTION: limited (likely) OpenGL");
    EXPECT_EQ(AppTestReport::predictionLine(CompatVerdict {}), "PREDICTION: untested ");
}

TEST(AppTestReportTest, TheRowKeepsNineCellsWithThePersonsPlaceholders)
{
    // Row inputs in order: name, version, launch seconds, OpenGL flag, label, alive minutes, alive
    // result, screenshot path. The 12.6 s launch time prints rounded as "13 s". The cells marked
    // "? " and "(person)" are left for a person to fill.
    AppTestReport::Row shown {"Old", "2.1", 12.6, true, "intel-sim", 1, true, "/s/com.old.app-17-0.png"};
    EXPECT_EQ(AppTestReport::row(shown), "| ? | Old | 2.1 | yes (13 s) | (person) | links OpenGL | (person) | intel-sim; "
                                         "auto: alive 1 min = true; `/s/com.old.app-17-0.png` | (person) |");
    // A missing version gives an empty cell, a missing launch time gives "NO", and a missing path
    // gives "no screenshot".
    AppTestReport::Row none {"Old", std::nullopt, std::nullopt, false, "intel-sim", 3, false, std::nullopt};
    EXPECT_EQ(AppTestReport::row(none), "| ? | Old |  | NO | (person) | no | (person) | intel-sim; auto: alive 3 min = "
                                        "false; no screenshot | (person) |");
    // Screenshot names are the bundle ID, the time value and an index, joined by hyphens.
    EXPECT_EQ(AppTestReport::screenshotName("com.old.app", 1765000000, 3), "com.old.app-1765000000-3.png");
}

// Without simulation, only intelOnly apps, or apps with the test pattern's bundle ID, may be
// tested. With simulation, any app may, even one with unknown architectures and no bundle ID.
TEST(AppTestReportTest, OnlyIntelAppsAreTestedOnTheVirtualMacButTheTestPatternAndSimulationTakeAny)
{
    using K = MachOArch::Kind;
    // The pattern's ID comes from TestPatternSpec, so the case follows any change to it.
    const std::string pattern(TestPatternSpec::bundleID);
    struct Case {
        AppBundleInfo info;
        bool simulation;
        bool may;
    };
    const Case cases[] = {
        {app({K::x86_64}, ArchClass::intelOnly, "a", {}), false, true},
        {app({K::x86_64, K::arm64}, ArchClass::universal, "a", {}), false, false},
        {app({K::arm64}, ArchClass::appleSilicon, "a", {}), false, false},
        {app({K::arm64}, ArchClass::appleSilicon, pattern, {}), false, true},
        {app({K::arm64}, ArchClass::appleSilicon, "a", {}), true, true},
        {app({}, ArchClass::unknown, std::nullopt, {}), true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppTestReport::mayTest(c.info, c.simulation), c.may) << AppTestReport::appLine(c.info);
}

// A plain bundle ID gives a launch request with no files attached.
TEST(AppTestReportTest, ALaunchURLCarriesOnlyABundleIdentifier)
{
    const auto plain = AppTestReport::launchURL("com.old.app");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->action, "launch");
    EXPECT_EQ(plain->bundleID, "com.old.app");
    EXPECT_TRUE(plain->files.empty());
    // Read from an Info.plist, these would open a document the guest trusts, or be another request altogether.
    for (const char* hostile : {"com.x&file=/home/u/.ssh/id_rsa", "com.x?bundle=com.y", "com.x#f", "com x", "",
                                "com.x%26file=%2Fetc%2Fshadow"})
        EXPECT_EQ(AppTestReport::launchURL(hostile), std::nullopt) << hostile;
}

TEST(AppTestReportTest, MinutesAreClampedSoTheDeadlineFitsTheClock)
{
    // Each clamped value, turned into nanoseconds, must stay below half of the int64 maximum:
    // 9.22e18 / 2 / 6e10 is about 7.7e7 minutes, the most maxMinutes can be.
    for (const std::int64_t minutes : {std::int64_t(-5), std::int64_t(0), std::int64_t(1), std::int64_t(1'000'000'000)}) {
        const auto clamped = AppTestReport::clampMinutes(minutes);
        EXPECT_LE(clamped, AppTestReport::maxMinutes);
        // In nanoseconds, as the stay-alive deadline is kept.
        EXPECT_LT(double(clamped) * 60e9, double(std::numeric_limits<std::int64_t>::max()) / 2);
    }
    // Values up to the maximum pass through unchanged, even -5. Only the large value is cut down,
    // to maxMinutes.
    EXPECT_EQ(AppTestReport::clampMinutes(1), 1);
    EXPECT_EQ(AppTestReport::clampMinutes(-5), -5);
    EXPECT_EQ(AppTestReport::clampMinutes(1'000'000'000), AppTestReport::maxMinutes);
}

TEST(MeasureReportTest, RowsUseTheFileFormatsScriptsRead)
{
    EXPECT_EQ(MeasureReport::fpsRow(1, 59.876, 599, 2, false), "10,59.88,599,2,0");
    EXPECT_EQ(MeasureReport::fpsRow(6, 0, 0, 0, true), "60,0.00,0,0,1");
    EXPECT_EQ(MeasureReport::latencyRow(1, 17.2344, 1, true), "1,17.234,0,1,1");
    EXPECT_EQ(MeasureReport::latencyRow(12, std::nullopt, 5, false), "12,1000.000,1,5,0");
    EXPECT_EQ(MeasureReport::percentiles({}), "p50 n/a · p95 n/a · p99 n/a");
    // For four values the expected strings pick listed values, not interpolated ones: the second
    // (20) for p50, and the last (1000) for p95 and p99.
    const std::vector<double> latencies = {10, 20, 30, 1000};
    EXPECT_EQ(MeasureReport::percentiles(latencies), "p50 20.00 · p95 1000.00 · p99 1000.00");
}

TEST(MeasureReportTest, TheBenchGateJudgesCompleteRunsOnly)
{
    const std::vector<double> fast(6, 60.0);
    const std::vector<double> slow = {29.9};
    struct Case {
        const char* what;
        std::int64_t stability;
        std::int64_t samples;
        std::vector<double> rates;
        std::vector<double> latencies;
        bool disconnected;
        Verdict verdict;
    };
    // The rows show the gate: a p95 of exactly 50 ms fails, and a median of 29.9 fps fails. A run
    // with no frame rates is notMet. With zero samples the frames alone decide. Fewer latencies
    // than samples, a negative count, a disconnect, or fewer 10-second windows than the stability
    // seconds need (15 s needs two) leave the run incomplete.
    const Case cases[] = {
        {"latency phase met", 0, 3, fast, {10, 20, 49.9}, false, Verdict::met},
        {"p95 at 50 ms", 0, 2, fast, {10, 50}, false, Verdict::notMet},
        {"slow frames", 0, 1, slow, {10}, false, Verdict::notMet},
        {"no frame rate: n/a", 0, 0, {}, {}, false, Verdict::notMet},
        {"no samples: frames alone", 0, 0, fast, {}, false, Verdict::met},
        {"fewer latencies than samples", 0, 3, fast, {10, 10}, false, Verdict::incomplete},
        {"a negative count never completes", 0, -1, fast, {}, false, Verdict::incomplete},
        {"stability 5 in one window", 5, 0, {60}, {}, false, Verdict::met},
        {"stability 15 in one window", 15, 0, {60}, {}, false, Verdict::incomplete},
        {"stability 600 in 60 windows", 600, 0, std::vector<double>(60, 60.0), {}, false, Verdict::met},
        {"stability cut by a disconnect", 600, 0, std::vector<double>(60, 60.0), {}, true, Verdict::incomplete},
    };
    for (const auto& c : cases) {
        // Only the fields the verdict reads are set. The rest keep their defaults.
        MeasureReport::BenchRun run;
        run.stability = c.stability;
        run.samples = c.samples;
        run.rates = c.rates;
        run.latencies = c.latencies;
        run.disconnected = c.disconnected;
        EXPECT_EQ(MeasureReport::benchVerdict(run), c.verdict) << c.what;
    }
}

// Checks the full summary of a stability run, then parts of the summary after switching to a
// latency run.
TEST(MeasureReportTest, TheBenchSummaryOfAStabilityRunHasItsDurationAndNoLatencyLine)
{
    MeasureReport::BenchRun run;
    run.label = "intel-sim";
    run.codec = "h264";
    run.when = "2026-12-12-2237";
    run.host = "x86_64 Linux";
    run.agent = "x86_64 Linux";
    run.transport = "Unix socket";
    run.stability = 600;
    run.rates = std::vector<double>(60, 60.0);
    // One window is lowered so that the minimum, 41.50, differs from the median, 60.00.
    run.rates[3] = 41.5;
    run.files = {"intel-sim-2026-12-12-2237-h264-vm-window-stability.csv"};
    EXPECT_EQ(MeasureReport::benchSummary(run),
              "# Ambrel --cli bench — intel-sim — h264\n"
              "\n"
              "- When: 2026-12-12-2237 · host x86_64 Linux · agent x86_64 Linux\n"
              "- What: AmbTestPattern → X11 capture → h264 → Unix socket → decode → probe; t1 = decoded on the host "
              "(display not included).\n"
              "- FPS (10 s windows, n=60): median 60.00 · min 41.50 · duration 600 s · disconnected: false\n"
              "\n"
              "- Gate 1 thresholds (≥30 fps median, p95 <50 ms): met (not a Gate 1 result: label intel-sim)\n"
              "- Files: intel-sim-2026-12-12-2237-h264-vm-window-stability.csv");

    // Stability 0 with samples makes this a latency run: the duration disappears from the FPS line
    // and a key-to-pixel line appears.
    run.stability = 0;
    run.samples = 2;
    run.rates = {};
    run.latencies = {12, 1000};
    // The one timeout is counted in the percentiles as 1000 ms, which pushes p95 to 1000 and the
    // gate to NOT met.
    run.timeouts = 1;
    run.label = "apple-silicon-vm";
    run.transport = "vsock";
    const std::string summary = MeasureReport::benchSummary(run);
    // After the label and transport change, the pipeline line names ScreenCaptureKit instead of
    // X11 capture.
    EXPECT_NE(summary.find("→ ScreenCaptureKit → h264 → vsock →"), std::string::npos) << summary;
    EXPECT_NE(summary.find("- FPS (10 s windows, n=0): median n/a · min n/a\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("- Key→pixel (n=2, timeouts=1 as 1000 ms): p50 12.00 · p95 1000.00 · p99 1000.00 ms\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("p95 <50 ms): NOT met\n"), std::string::npos) << summary;
}

TEST(MeasureReportTest, TheOnScreenRunFailsWithMoreThanOneTimeOutInTen)
{
    struct Case {
        std::int64_t samples;
        int latencies;
        int timeouts;
        Verdict verdict;
        int code;
    };
    // The verdict and the exit code can differ. With 11 timeouts in 100 the verdict stays met, but
    // the exit code is 1. Sixty latencies for 100 samples is incomplete. A single sample that
    // times out is notMet.
    const Case cases[] = {
        {100, 100, 10, Verdict::met, 0},
        {100, 100, 11, Verdict::met, 1},
        {100, 60, 51, Verdict::incomplete, 1},
        {1, 1, 0, Verdict::met, 0},
        {1, 1, 1, Verdict::notMet, 1},
    };
    for (const auto& c : cases) {
        MeasureReport::OnScreenRun run;
        run.samples = c.samples;
        run.timeouts = c.timeouts;
        for (int i = 0; i < c.latencies; ++i)
            run.latencies.push_back(i < c.timeouts ? MeasureReport::timeoutMs : 20.0);
        // Labels any failure in this iteration with its sample and timeout counts.
        SCOPED_TRACE(testing::Message() << c.samples << " samples, " << c.timeouts << " time-outs");
        EXPECT_EQ(MeasureReport::onScreenVerdict(run), c.verdict);
        EXPECT_EQ(MeasureReport::onScreenExitCode(run), c.code);
    }
}

// A frame of one grey level, `side` pixels square, with a row stride wider than the row.
struct GreyFrame {
    std::vector<std::uint8_t> bytes;
    GrabbedImage image;

    // Each row is width*4+64 bytes, so code that steps by width*4 instead of the row stride would
    // read the wrong pixels.
    GreyFrame(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red)
    {
        const int stride = width * 4 + 64;
        bytes.assign(std::size_t(stride) * std::size_t(height), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Pixels are four bytes in blue, green, red, alpha order, with alpha fully opaque.
                std::uint8_t* pixel = bytes.data() + y * stride + x * 4;
                pixel[0] = blue, pixel[1] = green, pixel[2] = red, pixel[3] = 255;
            }
        // The image points into bytes, so a GreyFrame must outlive any use of its image. The last
        // field is the stride, read elsewhere as bytesPerRow.
        image = {nullptr, bytes.data(), width, height, stride};
    }
};

// A frame narrower or shorter than 8 pixels has no centre block and gives no luma. Pure red gives
// 0.299*255 = 76.245 and pure blue gives 0.114*255 = 29.07. White means luma strictly above 160.
TEST(OnScreenWatcherTest, TheCentreLumaDecidesTheColourAt160)
{
    EXPECT_EQ(OnScreenWatcher::centreLuma(GreyFrame(7, 100, 0, 0, 0).image), std::nullopt);
    EXPECT_EQ(OnScreenWatcher::centreLuma(GreyFrame(100, 7, 0, 0, 0).image), std::nullopt);
    EXPECT_NEAR(*OnScreenWatcher::centreLuma(GreyFrame(8, 8, 255, 255, 255).image), 255, 1e-9);
    // BT.601 weights, blue green red in memory.
    EXPECT_NEAR(*OnScreenWatcher::centreLuma(GreyFrame(32, 32, 0, 0, 255).image), 0.299 * 255, 1e-9);
    EXPECT_NEAR(*OnScreenWatcher::centreLuma(GreyFrame(32, 32, 255, 0, 0).image), 0.114 * 255, 1e-9);
    EXPECT_FALSE(OnScreenWatcher::isWhite(160.0));
    EXPECT_TRUE(OnScreenWatcher::isWhite(160.01));

    // Only the 8 × 8 block at the centre counts: a white centre in a black frame reads white.
    GreyFrame frame(64, 64, 0, 0, 0);
    // In a 64-pixel frame the centre block runs from 28 to 35, the 8 pixels around 32. Setting
    // blue, green and red to 200 gives a luma of 200.
    for (int y = 28; y < 36; ++y)
        for (int x = 28; x < 36; ++x)
            std::fill_n(frame.bytes.data() + y * frame.image.bytesPerRow + x * 4, 3, std::uint8_t(200));
    EXPECT_NEAR(*OnScreenWatcher::centreLuma(frame.image), 200, 1e-9);
}

// The watcher reads the injected clock, so arming at now=1000 and a white frame stamped 2500 give
// a latency of 1500. The black frame is not the wanted colour and is skipped, and the frame
// stamped 900 comes before arming and is skipped too.
TEST(OnScreenWatcherTest, OnlyAFrameOfTheWantedColourAfterArmingCompletesTheMeasurement)
{
    std::uint64_t now = 1000;
    OnScreenWatcher watcher([&] { return now; });
    const GreyFrame white(32, 32, 255, 255, 255), black(32, 32, 0, 0, 0);
    // Before any frame, the diagnostics show zero counts and no luma.
    EXPECT_EQ(watcher.diagnostics(), "callbacks 0 · complete frames 0 · last luma none");

    auto done = watcher.arm(true);
    watcher.onFrame(black.image, 2000);
    watcher.onFrame(white.image, 900); // read before the key was sent
    watcher.onFrame(white.image, 2500);
    // The wait was already signalled, so a zero timeout is enough to read the latency.
    EXPECT_EQ(watcher.wait(done, std::chrono::milliseconds(0)), 1500u);

    // Without its own time a frame takes the callback's.
    done = watcher.arm(false);
    // Armed at 1000 for black. The untimed frame is stamped with the callback time, 4000, so the
    // latency is 3000.
    now = 4000;
    watcher.onFrame(black.image, std::nullopt);
    EXPECT_EQ(watcher.wait(done, std::chrono::milliseconds(0)), 3000u);

    // A second arming replaces the first, whose semaphore is never signalled.
    const auto first = watcher.arm(true);
    // Both are armed at 4000, so the white frame at 5000 gives the second arming a latency of
    // 1000.
    const auto second = watcher.arm(true);
    watcher.onFrame(white.image, 5000);
    EXPECT_FALSE(first->try_acquire());
    EXPECT_EQ(watcher.wait(second, std::chrono::milliseconds(0)), 1000u);

    // A time-out ends the measurement: a late frame completes nothing.
    done = watcher.arm(false);
    EXPECT_EQ(watcher.wait(done, std::chrono::milliseconds(1)), std::nullopt);
    watcher.onFrame(black.image, 9000);
    EXPECT_FALSE(done->try_acquire());

    // Seven callbacks so far, but the 4x4 frame has no centre block, so complete frames stay at 6
    // and the last luma stays at 0, from the black frame.
    watcher.onFrame(GreyFrame(4, 4, 0, 0, 0).image, 9000);
    EXPECT_EQ(watcher.diagnostics(), "callbacks 7 · complete frames 6 · last luma 0");
}

// A default-built watcher uses its own clock. The 60-second timeout is only an upper bound, since
// the capture thread's frame ends the wait.
TEST(OnScreenWatcherTest, AWaitingLoopIsWokenByAFrameFromAnotherThread)
{
    OnScreenWatcher watcher;
    const GreyFrame white(32, 32, 255, 255, 255);
    const auto done = watcher.arm(true);
    std::thread capture([&] { watcher.onFrame(white.image, std::nullopt); });
    const auto latency = watcher.wait(done, std::chrono::seconds(60));
    capture.join();
    EXPECT_TRUE(latency.has_value());
}

// titleBarHeight gives 28 for 428, and 0 for 300 or NaN. In the region rows, the 56-point offset
// and 32-point side double with scale 2, while the window origin is added unscaled: 300+2*56 =
// 412. On another screen the origin is relative to it: 2000-1920+56 = 136.
TEST(ProbeRegionTest, TheRegionSitsInTheSquaresMiddleBelowTheTitleBarInTopLeftCoordinates)
{
    EXPECT_EQ(ProbeRegion::titleBarHeight(428), 28);
    EXPECT_EQ(ProbeRegion::titleBarHeight(300), 0);
    EXPECT_EQ(ProbeRegion::titleBarHeight(std::nan("")), 0);
    struct Case {
        ScreenArea window;
        ScreenArea screen;
        double titleBar;
        double scale;
        ScreenArea region;
    };
    const Case cases[] = {
        {{0, 0, 640, 400}, {0, 0, 1920, 1200}, 0, 1, {56, 56, 32, 32}},
        // A window away from the origin: y grows downwards from the screen's top.
        {{300, 200, 640, 428}, {0, 0, 1920, 1200}, 28, 1, {356, 284, 32, 32}},
        // On a second screen, relative to that screen.
        {{2000, 150, 640, 400}, {1920, 100, 1280, 1024}, 0, 1, {136, 106, 32, 32}},
        {{300, 200, 1280, 800}, {0, 0, 3840, 2400}, 0, 2, {412, 312, 64, 64}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProbeRegion::region(c.window, c.screen, c.titleBar, c.scale), c.region)
            << c.window.x << "," << c.window.y << " on " << c.screen.x << "," << c.screen.y;
}

} // namespace
} // namespace amb::test
