/*
 * Converts `SessionMetrics` and its nested structs to and from JSON objects with `JsonObjectOut`
 * and `JsonIn`. Each nested struct has its own `writeJson`/`readJson` pair, and the top-level pair
 * passes nested values to `set`, `required` and `optional` by their type. Whole-number fields are
 * read through the `DiagnosticsJson` whole-int helpers, not through `in.required<std::int64_t>`.
 * JSON keys are the field names spelled exactly.
 */
#include "AmbCore/Diagnostics/SessionMetrics.h"

#include "AmbCore/Diagnostics/DiagnosticsJson.h"

namespace amb {

using DiagnosticsJson::optionalWholeInt;
using DiagnosticsJson::requiredWholeInt;

nlohmann::json writeJson(const SessionMetrics::MacInfo& mac)
{
    return JsonObjectOut().set("model", mac.model).set("chip", mac.chip).set("ramGB", mac.ramGB).take();
}

void readJson(const JsonIn& in, SessionMetrics::MacInfo& mac)
{
    mac.model = in.required<std::string>("model");
    mac.chip = in.required<std::string>("chip");
    // Memory is read with the whole-number helper, just like the other integer fields.
    mac.ramGB = requiredWholeInt(in, "ramGB");
}

nlohmann::json writeJson(const SessionMetrics::OSInfo& os)
{
    return JsonObjectOut().set("os", os.os).set("build", os.build).take();
}

void readJson(const JsonIn& in, SessionMetrics::OSInfo& os)
{
    os.os = in.required<std::string>("os");
    os.build = in.optional<std::string>("build");
}

nlohmann::json writeJson(const SessionMetrics::Stream& stream)
{
    return JsonObjectOut()
        .set("fpsMedian", stream.fpsMedian)
        .set("fpsMin", stream.fpsMin)
        .set("latencyP50Ms", stream.latencyP50Ms)
        .set("latencyP95Ms", stream.latencyP95Ms)
        .take();
}

void readJson(const JsonIn& in, SessionMetrics::Stream& stream)
{
    // Frame rates are doubles and may be fractional; latencies are read as whole milliseconds.
    stream.fpsMedian = in.optional<double>("fpsMedian");
    stream.fpsMin = in.optional<double>("fpsMin");
    stream.latencyP50Ms = optionalWholeInt(in, "latencyP50Ms");
    stream.latencyP95Ms = optionalWholeInt(in, "latencyP95Ms");
}

nlohmann::json writeJson(const SessionMetrics::SleepWake& sleepWake)
{
    return JsonObjectOut().set("attempts", sleepWake.attempts).set("ok", sleepWake.ok).take();
}

void readJson(const JsonIn& in, SessionMetrics::SleepWake& sleepWake)
{
    sleepWake.attempts = requiredWholeInt(in, "attempts");
    sleepWake.ok = requiredWholeInt(in, "ok");
}

// Fields are written into a caller's `JsonObjectOut`, so they can join other keys in one object.
// `writeJson` below wraps this in a fresh object. Keys are set in this chain's order.
void writeFields(const SessionMetrics& metrics, JsonObjectOut& out)
{
    out.set("mac", metrics.mac)
        .set("host", metrics.host)
        .set("guest", metrics.guest)
        .set("agentProto", metrics.agentProto)
        .set("stream", metrics.stream)
        .set("guestMemoryMB", metrics.guestMemoryMB)
        .set("sleepWake", metrics.sleepWake)
        .set("errors", metrics.errors)
        .set("durationS", metrics.durationS);
}

nlohmann::json writeJson(const SessionMetrics& metrics)
{
    JsonObjectOut out;
    writeFields(metrics, out);
    return out.take();
}

void readJson(const JsonIn& in, SessionMetrics& metrics)
{
    // `mac` and `host` are the only required fields. Every other field is read as optional, and
    // every field is assigned on each read.
    metrics.mac = in.required<SessionMetrics::MacInfo>("mac");
    metrics.host = in.required<SessionMetrics::OSInfo>("host");
    metrics.guest = in.optional<SessionMetrics::OSInfo>("guest");
    metrics.agentProto = optionalWholeInt(in, "agentProto");
    metrics.stream = in.optional<SessionMetrics::Stream>("stream");
    metrics.guestMemoryMB = optionalWholeInt(in, "guestMemoryMB");
    metrics.sleepWake = in.optional<SessionMetrics::SleepWake>("sleepWake");
    metrics.errors = in.optional<std::vector<std::string>>("errors");
    metrics.durationS = optionalWholeInt(in, "durationS");
}

} // namespace amb
