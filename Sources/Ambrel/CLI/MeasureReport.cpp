/*
 * Formats measurement runs into CSV rows, percentile lines, verdicts and multi-line summaries.
 * benchVerdict and onScreenVerdict first decide whether a run is complete, then compare
 * percentiles against 30 fps and 50 ms. The summaries embed verdictText of those verdicts, and
 * every percentile comes from Stats::percentile and prints through twoDecimals.
 */
#include "Ambrel/CLI/MeasureReport.h"

#include "AmbCore/Measure/Stats.h"

#include <fmt/format.h>

#include <algorithm>

namespace amb::MeasureReport {

std::string twoDecimals(const std::optional<double>& value)
{
    return value ? fmt::format("{:.2f}", *value) : "n/a";
}

std::string stamp(std::time_t when)
{
    std::tm local {};
    // localtime_r writes into the caller's tm rather than shared storage. tm_year counts from 1900
    // and tm_mon from 0, hence the +1900 and +1 below.
    localtime_r(&when, &local);
    return fmt::format("{:04}-{:02}-{:02}-{:02}{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min);
}

std::string fpsRow(int window, double fps, std::uint64_t frames, std::uint64_t dropped, bool disconnected)
{
    // The first column is the window's end in seconds; for example, window 3 writes 30.
    return fmt::format("{},{:.2f},{},{},{}", 10 * window, fps, frames, dropped, disconnected ? 1 : 0);
}

std::string latencyRow(int sample, const std::optional<double>& latencyMs, int releaseTries, bool released)
{
    // A timed-out sample writes 1000.000 ms with timeout flag 1, so every sample still yields one
    // row.
    return fmt::format("{},{:.3f},{},{},{}", sample, latencyMs.value_or(timeoutMs), latencyMs ? 0 : 1, releaseTries,
                       released ? 1 : 0);
}

std::string percentiles(std::span<const double> latencies)
{
    return fmt::format("p50 {} · p95 {} · p99 {}", twoDecimals(Stats::percentile(latencies, 50)),
                       twoDecimals(Stats::percentile(latencies, 95)), twoDecimals(Stats::percentile(latencies, 99)));
}

std::string verdictText(Verdict verdict, std::string_view label)
{
    std::string text = verdict == Verdict::met      ? "met"
                       : verdict == Verdict::notMet ? "NOT met"
                                                    : "INCOMPLETE RUN — not evaluated";
    // Any label other than apple-silicon-vm gets the note appended, whatever the verdict.
    if (label != "apple-silicon-vm")
        text += fmt::format(" (not a Gate 1 result: label {})", label);
    return text;
}

Verdict benchVerdict(const BenchRun& run)
{
    // A stability run is complete when its 10 s windows cover the requested seconds without a
    // disconnect; 60 s, for example, needs 6 rates. Otherwise every requested latency sample must
    // be present.
    const bool complete = run.stability >= 1
                              ? std::int64_t(run.rates.size()) * 10 >= run.stability && !run.disconnected
                              : std::int64_t(run.latencies.size()) == run.samples;
    if (!complete)
        return Verdict::incomplete;
    const auto median = Stats::percentile(run.rates, 50);
    const auto p95 = Stats::percentile(run.latencies, 95);
    // A run with zero samples passes on latency, so only the frame rate decides.
    const bool latencyMet = run.samples == 0 || (p95 && *p95 < 50.0);
    // For example, a median of 31.2 fps with a p95 of 48 ms is met; a median of 29.9 fps is NOT
    // met.
    return median && *median >= 30.0 && latencyMet ? Verdict::met : Verdict::notMet;
}

std::string benchSummary(const BenchRun& run)
{
    const auto lowest = run.rates.empty() ? std::nullopt
                                          : std::optional<double>(*std::min_element(run.rates.begin(), run.rates.end()));
    std::string fps = fmt::format("- FPS (10 s windows, n={}): median {} · min {}", run.rates.size(),
                                  twoDecimals(Stats::percentile(run.rates, 50)), twoDecimals(lowest));
    // Duration is the number of windows times 10; for example, 6 rates report 60 s.
    if (run.stability >= 1)
        fps += fmt::format(" · duration {} s · disconnected: {}", run.rates.size() * 10,
                           run.disconnected ? "true" : "false");
    // With no latency samples this is the empty string, which still leaves a blank line in the
    // joined summary.
    const std::string latency =
        run.samples >= 1 ? fmt::format("- Key→pixel (n={}, timeouts={} as 1000 ms): {} ms", run.latencies.size(),
                                       run.timeouts, percentiles(run.latencies))
                         : std::string();
    // The "Unix socket" transport selects the X11 capture wording; any other transport gets the
    // guest capture wording.
    const std::vector<std::string> lines = {
        fmt::format("# Ambrel --cli bench — {} — {}", run.label, run.codec),
        "",
        fmt::format("- When: {} · host {} · agent {}", run.when, run.host, run.agent),
        fmt::format("- What: {} → {} → {} → decode → probe; t1 = decoded on the host (display not included).",
                    run.transport == "Unix socket" ? "AmbTestPattern → X11 capture"
                                                   : "AmbTestPattern (x86_64, through Rosetta in the guest) → "
                                                     "ScreenCaptureKit",
                    run.codec, run.transport),
        fps,
        latency,
        "- Gate 1 thresholds (≥30 fps median, p95 <50 ms): " + verdictText(benchVerdict(run), run.label),
        fmt::format("- Files: {}", fmt::join(run.files, ", ")),
    };
    return fmt::format("{}", fmt::join(lines, "\n"));
}

Verdict onScreenVerdict(const OnScreenRun& run)
{
    // A missing latency for any requested sample leaves the run unevaluated, whatever the others
    // show.
    if (std::int64_t(run.latencies.size()) != run.samples)
        return Verdict::incomplete;
    const auto p50 = Stats::percentile(run.latencies, 50);
    return p50 && *p50 < 50.0 ? Verdict::met : Verdict::notMet;
}

std::string onScreenSummary(const OnScreenRun& run)
{
    const std::vector<std::string> lines = {
        fmt::format("# Ambrel --cli latency-onscreen — {}", run.label),
        "",
        fmt::format("- When: {} · host {} · agent {} · codec {} · display {}", run.when, run.host, run.agent, run.codec,
                    run.display),
        "- What: AmbTestPattern in a Ambrel window; F1 → guest at t0 (the monotonic clock); t1 = X11 capture time of "
        "the first frame of the X server's framebuffer whose probe square changed colour (pixel in the framebuffer: "
        "X11 has no display time, so the compositor and the monitor are not included).",
        fmt::format("- Key→pixel on screen (n={}, timeouts={} as 1000 ms, window moves followed: {}): {} ms",
                    run.latencies.size(), run.timeouts, run.moves, percentiles(run.latencies)),
        "- Gate 1 latency (p50 on screen < 50 ms; p95 tracked): " + verdictText(onScreenVerdict(run), run.label),
        "- Files: " + run.file,
    };
    return fmt::format("{}", fmt::join(lines, "\n"));
}

int onScreenExitCode(const OnScreenRun& run)
{
    const bool complete = std::int64_t(run.latencies.size()) == run.samples;
    // For example, 100 samples tolerate 10 timeouts but not 11. Zero samples with zero timeouts
    // also give 0.
    return complete && run.samples >= 10 * std::int64_t(run.timeouts) ? 0 : 1;
}

} // namespace amb::MeasureReport
