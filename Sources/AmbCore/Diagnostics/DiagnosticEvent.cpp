/*
 * Converts diagnostic events and their kinds to and from one flat JSON object, and supplies the
 * clock reading used as an event's time. Writing puts type and at first, then lets the payload add
 * its own keys beside them. Reading picks the payload type from the type key and decodes the
 * payload from the same object.
 */
#include "AmbCore/Diagnostics/DiagnosticEvent.h"

#include "AmbCore/Diagnostics/DiagnosticsJson.h"

#include <chrono>

namespace amb {

std::int64_t diagnosticsNow()
{
    // duration_cast truncates toward zero.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

nlohmann::json writeJson(DiagnosticEvent::Kind kind) { return nlohmann::json(DiagnosticEvent::rawValue(kind)); }

void readJson(const JsonIn& in, DiagnosticEvent::Kind& kind)
{
    kind = readRawString<DiagnosticEvent::Kind>(in, "Kind", DiagnosticEvent::kindFromRaw);
}

nlohmann::json writeJson(const DiagnosticEvent& event)
{
    JsonObjectOut out;
    out.set("type", event.type()).set("at", event.at());
    // The writeFields overload is chosen by the variant's current alternative.
    std::visit([&](const auto& payload) { writeFields(payload, out); }, event.payload());
    return out.take();
}

void readJson(const JsonIn& in, DiagnosticEvent& event)
{
    const std::int64_t at = DiagnosticsJson::requiredWholeInt(in, "at");
    switch (in.required<DiagnosticEvent::Kind>("type")) {
    // in.as decodes the payload from the whole object, since its keys sit beside type and at.
    case DiagnosticEvent::Kind::app: event = {in.as<AppOutcome>(), at}; return;
    case DiagnosticEvent::Kind::session: event = {in.as<SessionMetrics>(), at}; return;
    case DiagnosticEvent::Kind::setup: event = {in.as<SetupStep>(), at}; return;
    }
}

} // namespace amb
