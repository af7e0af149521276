// Launch URLs and outside documents, on the application model with a scripted guest:
// - url_to_launch_request_ms: a launch URL written to the application's socket until the guest's agent has the
//   launchApp request (the median of the rounds; the first round, which starts the guest, is not counted);
// - main_loop_stall_ms_max: the longest pause of the main thread's event loop while a 2 GiB document outside the
//   shared folders is copied into the share.
#include "ModelFixture.h"
#include "SharingBackend.h"

#include "AmbCore/Migration/LaunchSocket.h"
#include "AmbCore/Migration/LaunchURL.h"
#include "Ambrel/App/LaunchRequests.h"
#include "Ambrel/App/LaunchSender.h"
#include "Ambrel/App/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace amb;
using namespace amb::test;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Forty timed rounds; the loop below runs one more, round 0, whose time is dropped because it is
// the round that starts the guest.
constexpr int rounds = 40;
constexpr std::uint64_t documentBytes = 2ull << 30;

double urlToLaunchRequest(const std::shared_ptr<AppModel>& model, const std::shared_ptr<SharingBackend>& backend)
{
    const std::string appID = "com.example.bench";
    // Records a migrated app under the same appID that the launch URL carries, so the request
    // names an app the model has.
    model->state.modify([&](PersistedState& s) { s.migrated.push_back({appID, "Bench", "/a", "/b", "/c", {}}); });
    const auto instance = SingleInstance::claim(Folders::temporary());
    LaunchRequests requests(model, false);
    requests.finishLaunching();
    instance->listen([&requests](LaunchSocket::Request& request) {
        const auto sender = LaunchSender::identify(request);
        requests.open({request.url}, sender);
    });
    const fs::path socket = Folders::temporary() / "ambrel-launch.sock";
    const std::string url = LaunchURL{"launch", appID, {}}.text();

    std::vector<double> times;
    for (int round = 0; round <= rounds; ++round) {
        // Counts the launchApp requests seen before this send. Before the guest has started there
        // is no agent, so the baseline is 0.
        const int before = backend->agent() ? backend->agent()->count("launchApp") : 0;
        std::atomic<bool> done = false;
        double ms = 0;
        // The send and the wait run on their own thread because the main thread has to keep
        // turning the event loop below, so that the socket callback and the model can act.
        std::thread sender([&] {
            const auto start = Clock::now();
            LaunchSocket::send(socket, url, std::chrono::seconds(5), std::chrono::seconds(0));
            // Spins until the agent has one launchApp more than the baseline. The timing covers
            // the socket write and everything up to that arrival.
            while (!(backend->agent() && backend->agent()->count("launchApp") > before))
                std::this_thread::yield();
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            done = true;
        });
        // Turns the event loop for at most 1 ms at a time, then checks done again; the sender
        // thread sets done only after it has stored ms.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        sender.join();
        if (round > 0)
            times.push_back(ms);
    }
    std::ranges::sort(times);
    // With 40 sorted times this picks index 20, the upper of the two middle values.
    return times[times.size() / 2];
}

double stallDuringCopy(const std::shared_ptr<AppModel>& model, const fs::path& folder)
{
    // The document lies under the fixture root, not under the share folder the backend was given.
    const fs::path document = folder / "outside/Big.bin";
    fs::create_directories(document.parent_path());
    {
        // Real bytes: a sparse file would copy its holes for free.
        const int fd = ::open(document.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<char> block(1 << 20, 'x');
        for (std::uint64_t written = 0; written < documentBytes; written += block.size())
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                throw std::runtime_error("cannot write the document");
        ::fsync(fd);
        ::close(fd);
    }
    // Answers every outside-document question with openACopy, so no prompt waits and the document
    // is copied into the share.
    model->askAboutOutside = [](const OutsideQuestion&) { return OutsideAnswer::openACopy; };

    double worst = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    // A 1 ms timer whose ticks come only while the event loop turns. The largest gap between two
    // ticks, in ms, is the longest stall.
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, (now - last) / 1e6);
        last = now;
    });
    tick.start();
    const auto copies = await(model->resolveOutside({document}, "Bench"));
    tick.stop();
    // Fails the run unless exactly one copy came back holding all 2 GiB, so no stall figure from a
    // failed copy is printed.
    if (!copies || copies->size() != 1 || fs::file_size(copies->front()) != documentBytes)
        throw std::runtime_error("the copy did not arrive");
    return worst;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ModelFixture fixture;
    const auto backend = std::make_shared<SharingBackend>(fixture.root.path() / "share");
    fixture.simulation = backend;
    const auto model = fixture.make();
    fmt::print("metric url_to_launch_request_ms {:.3f}\n", urlToLaunchRequest(model, backend));
    fmt::print("metric main_loop_stall_ms_max {:.3f}\n", stallDuringCopy(model, fixture.root.path()));
    return 0;
}
