/*
 * Builds the shared diagnostics fixtures: minimal and full events of each kind, a fixed app part
 * and a batch with a fixed ID. Every event defaults to diagnosticsNoon. keysOf lets tests compare
 * object shapes as sorted key lists.
 */
#include "DiagnosticsSamples.h"

#include "AmbCore/Diagnostics/DiagnosticsSchema.h"

namespace amb::test {

DiagnosticEvent appEvent(std::string bundleID, std::int64_t at)
{
    // Version, arch, ttfwMs and crash are left empty, so this event encodes with only four keys.
    return {AppOutcome{std::move(bundleID), {}, {}, AppOutcome::Outcome::launches, {}, {}}, at};
}

DiagnosticEvent fullAppEvent(std::int64_t at)
{
    // Every optional is filled. The crash signature comes from make, so its hash follows the two
    // frames.
    return {AppOutcome{"com.example.app", "2.1.3", "x86_64", AppOutcome::Outcome::crash, 1200,
                       CrashSignature::make("EXC_BAD_ACCESS", "SIGSEGV", {"frame one", "frame two"})},
            at};
}

DiagnosticEvent sessionEvent(std::int64_t at)
{
    SessionMetrics metrics;
    // Only mac and host are set, the parts a session event requires.
    metrics.mac = {"Mac14,2", "Apple M2", 16};
    metrics.host = {"26.1", "25B78"};
    return {metrics, at};
}

DiagnosticEvent fullSessionEvent(std::int64_t at)
{
    SessionMetrics metrics;
    metrics.mac = {"Mac14,2", "Apple M2 Pro", 32};
    metrics.host = {"26.1", "25B78"};
    // The guest has no build, so its encoding holds only os.
    metrics.guest = SessionMetrics::OSInfo{"15.7", std::nullopt};
    metrics.agentProto = 3;
    metrics.stream = SessionMetrics::Stream{59.9, 30.5, 12, 40};
    metrics.guestMemoryMB = 8192;
    metrics.sleepWake = SessionMetrics::SleepWake{4, 3};
    metrics.errors = std::vector<std::string>{"net.down", "agent_lost"};
    metrics.durationS = 3600;
    return {metrics, at};
}

DiagnosticEvent setupEvent(std::int64_t at)
{
    return {SetupStep{SetupStep::Step::firstBoot, SetupStep::Status::ok, {}, {}}, at};
}

DiagnosticsBatch::AppPart sampleApp() { return {"1.0.2", "2026.10.5"}; }

DiagnosticsBatch sampleBatch(std::vector<DiagnosticEvent> events)
{
    // A fixed batch ID and consent built from the schema's notice version keep encoded batches
    // exactly comparable across runs.
    return DiagnosticsBatch("AAAAAAAAAAAAAAAAAAAAAA", sampleApp(),
                            DiagnosticsBatch::Consent(std::string(DiagnosticsSchema::noticeVersion)), std::move(events));
}

std::vector<std::string> keysOf(const nlohmann::json& object)
{
    std::vector<std::string> keys;
    // nlohmann::json objects are ordered maps by default, so keys come out sorted.
    for (const auto& [key, _] : object.items())
        keys.push_back(key);
    return keys;
}

} // namespace amb::test
