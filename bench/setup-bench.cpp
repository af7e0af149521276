// The main loop while a restore image downloads: the longest gap between two turns of the application's event
// loop (a 1 ms timer) while the model downloads 400 MB from the local HTTPS server, against the same loop idle.
#include "AmbVM/Download/RestoreImageDownloader.h"
#include "ModelFixture.h"
#include "Support/LocalHttpsServer.h"
#include "Support/Session/SessionTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <fmt/format.h>

#include <algorithm>
#include <fstream>

namespace amb {

// Points the downloader at the local server; exists only in test and benchmark programs.
struct RestoreImageDownloaderTestAccess {
    static void trustLocalServer(RestoreImageDownloader& downloader, const test::LocalHttpsServer& server)
    {
        downloader.hosts_ = HostPolicy {{"127.0.0.1"}, {}};
        downloader.caBundle_ = server.certificate();
        downloader.direct_ = true;
    }
};

} // namespace amb

namespace {

using namespace amb;
namespace fs = std::filesystem;

// Not a whole number of MiB: 381 blocks of 1 MiB make 399,507,456 bytes, and the last write adds
// the remaining 492,544.
constexpr std::uint64_t imageBytes = 400'000'000;

// The longest gap, in milliseconds, between turns of the event loop until `done` holds.
double longestStall(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    // Each tick records the gap since the previous tick and checks done. The loop exits from
    // inside a tick, so done is only seen at tick times.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (done())
            QCoreApplication::exit(0);
    });
    tick.start();
    // Blocks in the event loop until a tick calls exit.
    QCoreApplication::exec();
    return double(longest) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    test::ModelFixture fixture;
    const fs::path files = fixture.root / "served";
    fs::create_directories(files);
    {
        std::ofstream image(files / "UniversalMac_27.0_25A123_Restore.ipsw", std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (std::uint64_t done = 0; done < imageBytes; done += block.size())
            image.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), imageBytes - done)));
    }
    test::LocalHttpsServer server(files);
    auto downloader = std::make_shared<RestoreImageDownloader>();
    RestoreImageDownloaderTestAccess::trustLocalServer(*downloader, server);

    AppWorld world = fixture.world();
    // The model's download hook is routed to the downloader that trusts the local server.
    world.downloadImage = [downloader](const RestoreImageEntry& entry, const fs::path& folder, bool confirmed,
                                       const RestoreImageDownloader::Progress& progress) {
        return downloader->download(entry, folder, confirmed, progress);
    };
    const auto model = AppModel::create(world);
    const auto url = *Url::parse(server.url("/files/UniversalMac_27.0_25A123_Restore.ipsw"));

    // A default QElapsedTimer is invalid, so the first tick starts it and the idle baseline ends
    // after 3 s; mutable lets the lambda keep its own timer.
    const double idle = longestStall([started = QElapsedTimer()]() mutable {
        if (!started.isValid())
            started.start();
        return started.elapsed() > 3000;
    });
    model->catalogEntry.set(RestoreImageEntry {"27.0", "25A123", url, std::nullopt, std::nullopt});
    model->downloadConsent.set(true);
    model->downloadRestoreImage();
    // The download goes on after downloadRestoreImage returns. If isDownloading is already false,
    // the download never started and lastError says why.
    if (!model->isDownloading.get()) {
        fmt::print(stderr, "the download did not start: {}\n", model->lastError.get().value_or("?"));
        return 1;
    }
    // Measures until isDownloading turns false, which happens on success and on failure alike;
    // restoreImageURL tells the two apart.
    const double downloading = longestStall([&] { return !model->isDownloading.get(); });
    if (!model->restoreImageURL.get()) {
        fmt::print(stderr, "the download failed: {}\n", model->lastError.get().value_or("?"));
        return 1;
    }
    fmt::print("metric setup_download_main_loop_max_stall_ms {:.2f}\n", downloading);
    fmt::print("metric setup_idle_main_loop_max_stall_ms {:.2f}\n", idle);
    // The idle figure is floored at 0.001 ms, so a perfectly smooth idle loop cannot cause a
    // division by zero.
    fmt::print("ratio setup_download_stall_vs_idle {:.2f}\n", downloading / std::max(idle, 0.001));
    return 0;
}
