/*
 * Builds crash signatures, and converts crash signatures, outcome cases and app outcomes to and
 * from JSON objects. Outcome cases are written as their snake_case raw names, such as "no_launch".
 * writeFields adds an outcome's keys to an existing object so that an app event stays flat, and
 * writeJson wraps the same fields in an object of their own. Reading requires bundleId and outcome
 * and treats every other key as optional.
 */
#include "AmbCore/Diagnostics/AppOutcome.h"

#include "AmbCore/Diagnostics/DiagnosticsJson.h"
#include "AmbCore/Support/CryptoLibrary.h"

namespace amb {

CrashSignature CrashSignature::make(std::string type, std::optional<std::string> signal, const std::vector<std::string>& frames)
{
    std::string joined;
    // Line feeds go only between frames: ["a","b"] hashes "a\nb", and an empty list hashes the
    // empty string.
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i > 0)
            joined.push_back('\n');
        joined.append(frames[i]);
    }
    // Only the digest is kept; the frame text goes no further than this function.
    std::string hash = sha256Hex({reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size()});
    return {std::move(type), std::move(signal), std::move(hash)};
}

nlohmann::json writeJson(const CrashSignature& signature)
{
    return JsonObjectOut().set("type", signature.type).set("signal", signature.signal).set("hash", signature.hash).take();
}

void readJson(const JsonIn& in, CrashSignature& signature)
{
    signature.type = in.required<std::string>("type");
    signature.signal = in.optional<std::string>("signal");
    signature.hash = in.required<std::string>("hash");
}

nlohmann::json writeJson(AppOutcome::Outcome outcome) { return nlohmann::json(AppOutcome::rawValue(outcome)); }

void readJson(const JsonIn& in, AppOutcome::Outcome& outcome)
{
    // The string is mapped back through outcomeFromRaw, the inverse of the raw names used when
    // writing.
    outcome = readRawString<AppOutcome::Outcome>(in, "Outcome", AppOutcome::outcomeFromRaw);
}

void writeFields(const AppOutcome& outcome, JsonObjectOut& out)
{
    // The key is "bundleId" with a lower-case d while the field is bundleID; readJson uses the
    // same key.
    out.set("bundleId", outcome.bundleID)
        .set("version", outcome.version)
        .set("arch", outcome.arch)
        .set("outcome", outcome.outcome)
        .set("ttfwMs", outcome.ttfwMs)
        .set("crash", outcome.crash);
}

nlohmann::json writeJson(const AppOutcome& outcome)
{
    JsonObjectOut out;
    writeFields(outcome, out);
    return out.take();
}

void readJson(const JsonIn& in, AppOutcome& outcome)
{
    outcome.bundleID = in.required<std::string>("bundleId");
    outcome.version = in.optional<std::string>("version");
    outcome.arch = in.optional<std::string>("arch");
    outcome.outcome = in.required<AppOutcome::Outcome>("outcome");
    outcome.ttfwMs = DiagnosticsJson::optionalWholeInt(in, "ttfwMs");
    outcome.crash = in.optional<CrashSignature>("crash");
}

} // namespace amb
