#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace amb::MeasureReport {

// A sample that got no answer within its time-out counts as this many milliseconds in every percentile.
inline constexpr double timeoutMs = 1000.0;

inline constexpr std::string_view fpsHeader = "t_s,fps,frames,dropped,disconnected";
inline constexpr std::string_view latencyHeader = "sample,latency_ms,timeout,release_tries,released";

// "%.2f", or "n/a" for a figure of an empty list.
std::string twoDecimals(const std::optional<double>& value);
// The local time as "yyyy-MM-dd-HHmm", the stamp of a run's file names.
std::string stamp(std::time_t when);

// One frame-rate window: its end in seconds (10, 20, …), the rate, the frames and dropped frames in it.
std::string fpsRow(int window, double fps, std::uint64_t frames, std::uint64_t dropped, bool disconnected);
// One latency sample, counted from 1; no latency means it timed out.
std::string latencyRow(int sample, const std::optional<double>& latencyMs, int releaseTries, bool released);
// "p50 <x> · p95 <y> · p99 <z>".
std::string percentiles(std::span<const double> latencies);

enum class Verdict { met, notMet, incomplete };
// "met", "NOT met" or "INCOMPLETE RUN — not evaluated", and the note for a label that is not a Gate 1 run.
std::string verdictText(Verdict verdict, std::string_view label);

// What the bench measured, for its verdict and its summary.
struct BenchRun {
    std::string label;
    std::string codec;
    std::string when;
    std::string host;
    std::string agent;
    std::string transport;
    // 0 or less: a frame-rate phase and a latency phase; else the seconds of a stability run.
    std::int64_t stability = 0;
    std::int64_t samples = 0;
    std::vector<double> rates;
    std::vector<double> latencies;
    int timeouts = 0;
    bool disconnected = false;
    std::vector<std::string> files;
};
// Complete runs pass with a median of 30 fps or more and, when they had samples, a p95 below 50 ms.
Verdict benchVerdict(const BenchRun& run);
std::string benchSummary(const BenchRun& run);

// What the on-screen test measured.
struct OnScreenRun {
    std::string label;
    std::string when;
    std::string host;
    std::string agent;
    std::string codec;
    std::string display;
    std::int64_t samples = 0;
    std::vector<double> latencies;
    int timeouts = 0;
    int moves = 0;
    std::string file;
};
// Complete runs pass with a p50 below 50 ms.
Verdict onScreenVerdict(const OnScreenRun& run);
std::string onScreenSummary(const OnScreenRun& run);
// 0 for a complete run with at most one sample in ten timed out, else 1.
int onScreenExitCode(const OnScreenRun& run);

} // namespace amb::MeasureReport
