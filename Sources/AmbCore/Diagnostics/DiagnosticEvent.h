#pragma once

#include "AmbCore/Diagnostics/AppOutcome.h"
#include "AmbCore/Diagnostics/SessionMetrics.h"
#include "AmbCore/Diagnostics/SetupStep.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

namespace amb {

// One recorded fact, stamped with whole seconds since 1970. Its JSON is one flat object: "type", "at" and
// the payload's keys side by side.
class DiagnosticEvent {
public:
    enum class Kind { app, session, setup };
    static constexpr std::array<std::string_view, 3> kindRawValues = {"app", "session", "setup"};
    static constexpr std::string_view rawValue(Kind kind) { return kindRawValues[static_cast<size_t>(kind)]; }
    static constexpr std::optional<Kind> kindFromRaw(std::string_view raw) { return caseNamed<Kind>(kindRawValues, raw); }

    using Payload = std::variant<AppOutcome, SessionMetrics, SetupStep>;

    DiagnosticEvent(Payload payload, std::int64_t at) : payload_(std::move(payload)), at_(at) {}
    // An empty app event at 0; only a target for reading into.
    DiagnosticEvent() : DiagnosticEvent(AppOutcome{}, 0) {}

    Kind type() const { return static_cast<Kind>(payload_.index()); }
    std::int64_t at() const { return at_; }
    const Payload& payload() const { return payload_; }

    // The payload when the event is of that kind.
    const AppOutcome* app() const { return std::get_if<AppOutcome>(&payload_); }
    const SessionMetrics* session() const { return std::get_if<SessionMetrics>(&payload_); }
    const SetupStep* setup() const { return std::get_if<SetupStep>(&payload_); }

    bool operator==(const DiagnosticEvent&) const = default;

private:
    Payload payload_;
    std::int64_t at_;
};

// Whole seconds since 1970 now, the fraction dropped: the time of every event and every check.
std::int64_t diagnosticsNow();

nlohmann::json writeJson(DiagnosticEvent::Kind kind);
void readJson(const JsonIn& in, DiagnosticEvent::Kind& kind);
// Throws JsonError for a frame rate that is not finite.
nlohmann::json writeJson(const DiagnosticEvent& event);
void readJson(const JsonIn& in, DiagnosticEvent& event);

} // namespace amb
