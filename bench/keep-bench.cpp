// Keeping an app: a generated 300 MB app of 5,000 files kept through the model's keep flow into the Simulation
// guest (staged into the shared folder, installed by the agent, given a launcher), against two `cp -a` copies
// of the same tree in the same run. Keeps and copies alternate; the median of each is compared. Meanwhile a
// 2 ms timer on the main thread measures the longest stall of the event loop during the keeps.
#include "BenchProcess.h"
#include "Support/PrivateFolder.h"

#include "AmbCore/Scanner/AppBundleInfo.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/ProcessRunner.h"
#include "AmbStream/Render/QtPasteboard.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/Windows/QtHostDesktop.h"
#include "Ambrel/Windows/StreamWindowManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int fileCount = 5000;
constexpr int largeFiles = 20;
constexpr std::uint64_t largeBytes = 12ull << 20;                                   // 240 MB in the large files
constexpr std::uint64_t smallBytes = (60ull << 20) / (fileCount - largeFiles);      // 60 MB in the rest
constexpr int rounds = 3;

void writeData(const fs::path& file, std::uint64_t size, std::uint64_t& seed)
{
    std::vector<std::uint64_t> words(size / 8 + 1);
    for (auto& word : words) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        word = seed;
    }
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), std::streamsize(size));
}

// Each round keeps the app anew under its own name and identifier: a first keep, not a re-keep over an
// installed copy.
void identify(const fs::path& bundle, int round)
{
    std::ofstream(bundle / "Contents/Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << "<key>CFBundleIdentifier</key><string>com.example.big" << round << "</string>"
        << "<key>CFBundleExecutable</key><string>Big</string><key>CFBundleName</key><string>Big" << round
        << "</string></dict></plist>";
}

fs::path makeApp(const fs::path& bundle)
{
    const fs::path contents = bundle / "Contents";
    fs::create_directories(contents / "MacOS");
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < fileCount - 1; ++i) {
        const fs::path folder = contents / "Resources" / fmt::format("group{:02}", i % 50);
        fs::create_directories(folder);
        writeData(folder / fmt::format("file{:04}.bin", i), i < largeFiles ? largeBytes : smallBytes, seed);
    }
    writeData(contents / "MacOS/Big", smallBytes, seed);
    fs::permissions(contents / "MacOS/Big", fs::perms::owner_all);
    return bundle;
}

double copyTwice(const fs::path& app, const fs::path& scratch)
{
    fs::create_directories(scratch);
    const auto started = Clock::now();
    for (const char* copy : {"a", "b"}) {
        amb::SpawnOptions options("cp", {"-a", app.string(), (scratch / copy).string()});
        if (amb::ProcessRunner::run(options, std::chrono::minutes(10)).status.exitCode() != 0)
            throw std::runtime_error("cp -a failed");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    fs::remove_all(scratch);
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<amb::test::XvfbServer> server;
    const std::string display = amb::bench::display(server);
    if (display.empty()) {
        std::fprintf(stderr, "keep-bench: no display for the agent\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    const amb::test::PrivateFolder root; // the agent refuses world-writable places
    const amb::Folders::ScopedRoot scoped(root / "user");
    const fs::path made = makeApp(root / "apps/Big.app");

    const fs::path program = fs::read_symlink("/proc/self/exe");
    amb::AppWorld world = amb::AppWorld::system({program.string()});
    world.session.windowManagers = amb::StreamWindowManager::factory(std::make_shared<amb::QtHostDesktop>());
    world.session.pasteboard = std::make_shared<amb::QtPasteboard>();
    const auto model = amb::AppModel::create(world);
    // The guest runs before the clock starts: the keep is measured, not the agent's start.
    QCoro::waitFor(model->session()->ensureStarted());

    QElapsedTimer sinceTick;
    qint64 stallMs = 0;
    bool measuring = false;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(2);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (measuring)
            stallMs = std::max(stallMs, sinceTick.elapsed() - 2);
        sinceTick.restart();
    });
    ticks.start();

    std::vector<double> keeps, copies;
    fs::path app = made;
    for (int round = 0; round < rounds; ++round) {
        const fs::path renamed = root / "apps" / fmt::format("Big{}.app", round);
        fs::rename(app, renamed);
        app = renamed;
        identify(app, round);
        const amb::AppBundleInfo info = amb::AppBundleInfo::read(app);
        copies.push_back(copyTwice(app, root / "copies"));
        sinceTick.restart();
        measuring = true;
        const auto started = Clock::now();
        const auto result = QCoro::waitFor(model->migrate({info}));
        keeps.push_back(std::chrono::duration<double>(Clock::now() - started).count());
        measuring = false;
        if (!result.at(info.path)) {
            std::fprintf(stderr, "keep-bench: the keep failed: %s\n", model->lastError->value_or("").c_str());
            return 1;
        }
    }
    QCoro::waitFor(model->session()->stop(std::chrono::seconds(3)));

    const double keep = median(keeps), copy = median(copies);
    std::printf("metric keep_seconds %.3f\n", keep);
    std::printf("metric copy_twice_seconds %.3f\n", copy);
    std::printf("ratio keep_vs_copy %.3f\n", keep / copy);
    std::printf("metric main_loop_stall_ms_max %lld\n", static_cast<long long>(stallMs));
    return 0;
}
