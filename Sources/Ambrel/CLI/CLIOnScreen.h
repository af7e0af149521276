#pragma once

#include "Ambrel/CLI/CLIOptions.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace amb {

class AgentLink;
class AppModel;
class OnScreenWatcher;

// `latency-onscreen`: key to pixel all the way to the host's framebuffer. Opens the kept test pattern as a
// launcher would, floats its mirrored window above the others, reads the probe square's middle from the screen
// and times F1 in the guest until the square there changes colour. Main thread; the measuring blocks a thread of
// its own and the screen's frames arrive on the capture's.
namespace CLIOnScreen {

struct Measured {
    std::vector<std::string> rows;
    std::vector<double> latencies;
    int timeouts = 0;
};

QCoro::Task<int> run(std::shared_ptr<AppModel> model, CLI::Options options);
// Blocks for the whole measurement; stops early when the square is not released, the link closes or more than
// 50 samples timed out.
Measured measureLoop(OnScreenWatcher& watcher, AgentLink& link, std::uint32_t windowID, std::int64_t samples,
                     const std::function<bool()>& isClosed);

} // namespace CLIOnScreen
} // namespace amb
