#include "AmbAgent/AgentConfig.h"
#include "AmbAgent/AgentRunner.h"
#include "AmbAgent/AgentService.h"
#include "AmbCore/Support/Folders.h"
#include "AmbrelAgent/AppWorkers.h"
#include "Platform/X11/X11Platform.h"
#include "Platform/X11/XDisplay.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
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
    // The workers of windows, input, streams, menus and apps are not part of this agent yet: their
    // requests are answered "unsupported".
    AgentWorkers workers;
    workers.liveSettings = GuestLiveSettings::makeDefault();
    const auto grabbers = x11::grabberFactory(x11::XDisplay::shared());
    workers.screenRecordingGranted = [grabbers] { return grabbers->available(); };
    addAppWorkers(workers);
    auto service = AgentService::make(*config, std::move(workers));
    service->startBackgroundWork();
    AgentRunner runner(*config, service);
    runner.run();
    return app.exec();
}
