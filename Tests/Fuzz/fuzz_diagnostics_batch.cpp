// Diagnostics batches from arbitrary bytes: the validator only ever answers with a Problem, the privacy
// guard only with its own Problem, and a batch that passes and decodes encodes to a form that passes too
// and decodes back to itself.
#include "AmbCore/Diagnostics/DiagnosticsBatcher.h"
#include "AmbCore/Diagnostics/DiagnosticsGuard.h"
#include "AmbCore/Diagnostics/DiagnosticsValidator.h"
#include "AmbCore/Json/StrictJson.h"

#include <cstdlib>

namespace {
// 2026-10-05T12:00:00Z: the seeds' events lie around it.
constexpr std::int64_t now = 1791201600;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        amb::DiagnosticsGuard::check(bytes, {"tuser", "Test User"});
    } catch (const amb::DiagnosticsGuard::Problem&) {
    }
    try {
        amb::DiagnosticsValidator::validateBatch(bytes, now);
    } catch (const amb::DiagnosticsValidator::Problem&) {
        return 0;
    }
    // Accepted by the schema; the records read integers more strictly (3.0 is no event time).
    std::optional<amb::DiagnosticsBatch> batch;
    try {
        batch = amb::decodeJsonText<amb::DiagnosticsBatch>(bytes);
    } catch (const amb::JsonError&) {
        return 0;
    }
    const std::string encoded = amb::DiagnosticsBatcher::encode(*batch, false);
    if (encoded.empty() || amb::DiagnosticsBatcher::encode(*batch, false) != encoded)
        std::abort();
    try {
        amb::DiagnosticsValidator::validateBatch(encoded, now);
    } catch (const amb::DiagnosticsValidator::Problem&) {
        // Written in its own number forms a batch may grow past the size limit; nothing else may fail.
        if (encoded.size() <= amb::DiagnosticsValidator::largestBatch)
            std::abort();
        return 0;
    }
    if (!(amb::decodeJsonText<amb::DiagnosticsBatch>(encoded) == *batch))
        std::abort();
    return 0;
}
