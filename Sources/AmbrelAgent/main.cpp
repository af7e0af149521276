#include "AmbAgent/AgentConfig.h"
#include "AmbAgent/AgentRunner.h"
#include "AmbAgent/AgentService.h"
#include "AmbAgent/Apps/AppInstaller.h"
#include "AmbAgent/EchoCounter.h"
#include "AmbAgent/Streams/CaptureStreamManager.h"
#include "AmbCore/Support/Folders.h"
#include "AmbQtCore/QtPollTimer.h"
#include "AmbStream/Capture/CaptureThread.h"
#include "AmbStream/Clipboard/ClipboardSync.h"
#include "AmbrelAgent/AppWorkers.h"
#include "Platform/X11/X11Platform.h"
#include "Platform/X11/XDisplay.h"
#include "AmbrelAgent/WindowWorkers.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace amb;
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::string home = Folders::home().string();
    std::unique_ptr<AgentConfig> config;
    try {
        config = std::make_unique<AgentConfig>(
            AgentConfig::parse(arguments, home, AgentConfig::runningInVirtualMachine()));
    } catch (const AgentConfig::ParseError& error) {
        std::fprintf(stderr, "AmbrelAgent: %s\n", error.description().c_str());
        return 2;
    }

    QCoreApplication app(argc, argv);
    AppInstaller::removeLeftovers(config->appsDir);
    AgentWorkers workers;
    workers.liveSettings = GuestLiveSettings::makeDefault();
    // Every window is captured on one thread over the process's one display connection.
    const auto grabbers = x11::grabberFactory(x11::XDisplay::shared());
    const auto echo = std::make_shared<EchoCounter>();
    const auto streams = CaptureStreamManager::make(std::make_shared<CaptureThread>(grabbers), echo);
    workers.streams = streams;
    // Streams follow their windows: a resize re-sizes the capture, a close or a restore ends or refreshes it.
    WindowTracker::Reactions reactions;
    reactions.resized = [streams](const GuestWindow& window) { [[maybe_unused]] auto task = streams->windowResized(window); };
    reactions.closed = [streams](std::uint32_t windowID) { [[maybe_unused]] auto task = streams->windowClosed(windowID); };
    reactions.restored = [streams](std::uint32_t windowID) { streams->windowRestored(windowID); };
    workers.screenRecordingGranted = [grabbers] { return grabbers->available(); };
    // The window list is read on the input threads too, so it learns the apps' bundles from a locked table
    // rather than from the main-thread workspace.
    const auto bundles = std::make_shared<RunningBundleTable>();
    addWindowWorkers(workers, *config, echo, reactions,
                     [bundles](const std::set<std::int32_t>& pids) { return bundles->identifiers(pids); });
    // After the window workers: the workspace brings opened apps to the front through their window actions.
    addAppWorkers(workers, bundles);
    // The guest's clipboard, only where it is synced (in Simulation host and guest share one clipboard).
    if (config->clipboardSync)
        if (std::shared_ptr<Pasteboard> pasteboard = x11::makePasteboard(x11::XDisplay::shared()))
            workers.clipboard = std::make_shared<ClipboardSync>(Hello::Role::agent, pasteboard, QtPollTimer::factory());
    auto service = AgentService::make(*config, std::move(workers));
    service->startBackgroundWork();
    AgentRunner runner(*config, service);
    runner.run();
    return app.exec();
}
