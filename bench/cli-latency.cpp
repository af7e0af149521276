// The product measuring itself: `Ambrel --cli bench` and `latency-onscreen` on the installed test-pattern app, and
// in the same run the e2e benchmark's key-to-pixel figure, which the on-screen probe must agree with.
//   cli-latency [samples]
// A desktop of its own (Xvfb with openbox) and a private home; keeps the test pattern with `app-test` first.
// Prints:
//   metric cli_fps_median                  median of `bench`'s 10-second frame-rate windows (goal ≥ 58)
//   metric onscreen_p50_ms / _p95_ms       `latency-onscreen`, key to the X server's framebuffer
//   metric onscreen_timeouts
//   metric key_to_pixel_ms_p50             the e2e benchmark, run beside it on a pattern of the same size (1×)
//   ratio onscreen_vs_e2e                  on-screen p50 over the e2e p50 (goal 0.85–1.15)
#include "BenchProcess.h"

#include "AmbCore/Support/ProcessRunner.h"
#include "Support/PrivateFolder.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

struct Output {
    int code = -1;
    std::string text;
};

// Without an environment the child inherits this process's.
Output run(const fs::path& program, const std::vector<std::string>& arguments,
           const std::optional<std::map<std::string, std::string>>& environment)
{
    amb::SpawnOptions options(program, arguments);
    options.environment = environment;
    options.inheritInput = false;
    const amb::ProcessResult result = amb::ProcessRunner::run(options, std::chrono::minutes(30));
    return {result.status.exitCode().value_or(-1), result.output + result.errors};
}

std::optional<double> number(const std::string& text, const std::string& pattern)
{
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern)))
        return std::nullopt;
    return std::stod(match[1].str());
}

} // namespace

int main(int argc, char** argv)
{
    const int samples = argc > 1 ? std::max(20, std::atoi(argv[1])) : 300;
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path pattern = bin.parent_path() / "share/ambrel/AmbTestPattern.app";

    std::optional<amb::test::XvfbServer> server;
    try {
        server.emplace(amb::bench::firstDisplay(150), amb::bench::lastDisplay(150));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cli-latency: no display: %s\n", error.what());
        return 1;
    }
    const amb::test::PrivateFolder home;
    fs::create_directories(home / "home");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    auto environment = amb::test::environmentWithDisplay(server->name());
    environment["HOME"] = (home / "home").string();
    environment["XDG_RUNTIME_DIR"] = (home / "run").string();
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                 "QT_QPA_PLATFORM"})
        environment.erase(variable);
    amb::SpawnOptions managerOptions("/usr/bin/openbox", {"--sm-disable"});
    managerOptions.environment = environment;
    managerOptions.inheritInput = false;
    amb::ChildProcess manager(managerOptions);
    for (int i = 0; i < 200; ++i) {
        const Output check = run("/usr/bin/xprop", {"-display", server->name(), "-root", "_NET_SUPPORTING_WM_CHECK"},
                                 std::nullopt);
        if (check.text.find("window id") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    const fs::path ambrel = bin / "Ambrel";
    const std::string results = (home / "results").string();
    const Output kept = run(ambrel, {"--cli", "app-test", pattern.string(), "--minutes", "0", "--out",
                                     (home / "shots").string()}, environment);
    if (kept.code != 0) {
        std::fprintf(stderr, "cli-latency: app-test failed:\n%s\n", kept.text.c_str());
        return 1;
    }
    const Output bench = run(ambrel, {"--cli", "bench", "--fps-seconds", "60", "--samples", "0", "--out", results},
                             environment);
    const Output onScreen = run(ambrel, {"--cli", "latency-onscreen", "--samples", std::to_string(samples), "--out",
                                         results}, environment);
    // The e2e road on a pattern of the installed app's size (1×), so both time the same frames.
    const Output e2e = run(bin / "e2e-bench", {std::to_string(samples), "1"}, std::nullopt);

    const auto fps = number(bench.text, "FPS \\(10 s windows, n=[0-9]+\\): median ([0-9.]+)");
    const auto p50 = number(onScreen.text, "Key→pixel on screen \\([^)]*\\): p50 ([0-9.]+)");
    const auto p95 = number(onScreen.text, "Key→pixel on screen \\([^)]*\\): p50 [0-9.n/a]+ · p95 ([0-9.]+)");
    const auto timeouts = number(onScreen.text, "Key→pixel on screen \\(n=[0-9]+, timeouts=([0-9]+)");
    const auto e2eP50 = number(e2e.text, "metric key_to_pixel_ms_p50 ([0-9.]+)");
    if (!fps || !p50 || !p95 || !e2eP50) {
        std::fprintf(stderr, "cli-latency: a run gave no figures\n--- bench\n%s\n--- latency-onscreen\n%s\n--- e2e\n%s\n",
                     bench.text.c_str(), onScreen.text.c_str(), e2e.text.c_str());
        return 1;
    }
    std::printf("metric cli_fps_median %.2f\n", *fps);
    std::printf("metric onscreen_p50_ms %.3f\n", *p50);
    std::printf("metric onscreen_p95_ms %.3f\n", *p95);
    std::printf("metric onscreen_timeouts %.0f\n", timeouts.value_or(-1));
    std::printf("metric key_to_pixel_ms_p50 %.3f\n", *e2eP50);
    std::printf("ratio onscreen_vs_e2e %.3f\n", *e2eP50 > 0 ? *p50 / *e2eP50 : 0);
    return 0;
}
