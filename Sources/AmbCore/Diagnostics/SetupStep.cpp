/*
 * Codes a setup step as a JSON object with keys step, status, durationS and failure. Both enums
 * travel as their raw strings from the tables in `SetupStep`. Reading maps the string back with
 * `stepFromRaw` or `statusFromRaw` through `readRawString`, which is also given the enum's name.
 */
#include "AmbCore/Diagnostics/SetupStep.h"

#include "AmbCore/Diagnostics/DiagnosticsJson.h"

namespace amb {

// The enum is written as its raw string, e.g. `Step::firstBoot` becomes "first_boot".
nlohmann::json writeJson(SetupStep::Step step) { return nlohmann::json(SetupStep::rawValue(step)); }

void readJson(const JsonIn& in, SetupStep::Step& step)
{
    step = readRawString<SetupStep::Step>(in, "Step", SetupStep::stepFromRaw);
}

nlohmann::json writeJson(SetupStep::Status status) { return nlohmann::json(SetupStep::rawValue(status)); }

void readJson(const JsonIn& in, SetupStep::Status& status)
{
    status = readRawString<SetupStep::Status>(in, "Status", SetupStep::statusFromRaw);
}

void writeFields(const SetupStep& step, JsonObjectOut& out)
{
    out.set("step", step.step).set("status", step.status).set("durationS", step.durationS).set("failure", step.failure);
}

nlohmann::json writeJson(const SetupStep& step)
{
    JsonObjectOut out;
    writeFields(step, out);
    return out.take();
}

void readJson(const JsonIn& in, SetupStep& step)
{
    // Step and status are required; the duration (a whole number) and the failure code are
    // optional.
    step.step = in.required<SetupStep::Step>("step");
    step.status = in.required<SetupStep::Status>("status");
    step.durationS = DiagnosticsJson::optionalWholeInt(in, "durationS");
    step.failure = in.optional<std::string>("failure");
}

} // namespace amb
