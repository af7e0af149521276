#pragma once

#include "AmbCore/Wire/GuestWindow.h"
#include "Ambrel/CLI/CLIOptions.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace amb {

class AgentLink;
class AppModel;
class ProbeMeasurement;
class SessionClock;

// `bench`: frame rate, its stability and key-to-pixel latency of the test pattern's window through the link, up
// to the decoded frame. Main thread; the measuring blocks a thread of its own.
namespace CLIBench {

inline constexpr std::uint32_t streamID = 9001;

struct Measured {
    std::vector<std::string> fpsRows;
    std::vector<double> rates;
    std::vector<std::string> latencyRows;
    std::vector<double> latencies;
    int timeouts = 0;
};

QCoro::Task<int> run(std::shared_ptr<AppModel> model, CLI::Options options);
// The test pattern's on-screen window in the guest, asking the guest once to open the app; none after 20 tries
// half a second apart.
QCoro::Task<std::optional<GuestWindow>> findTestPattern(std::shared_ptr<AgentLink> link,
                                                        std::shared_ptr<SessionClock> clock);
// Blocks for the whole measurement: 10-second frame-rate windows after a 2-second warm-up, then the samples.
Measured measureLoop(ProbeMeasurement& measurement, AgentLink& link, std::uint32_t windowID, std::int64_t fpsSeconds,
                     std::int64_t samples, const std::function<bool()>& isClosed);

// The F1 key going down or up in the guest window, numbered by `sequence` (incremented first).
void sendF1(AgentLink& link, std::uint32_t windowID, bool down, std::uint32_t& sequence);
// A pause of 20 to 60 ms, so that key presses do not lock onto the frame rhythm.
void pauseBetweenSamples();

} // namespace CLIBench
} // namespace amb
