#pragma once

#include "AmbCore/Json/StrictJson.h"
#include "AmbCore/Wire/GuestWindow.h"

#include <array>
#include <optional>
#include <string_view>

namespace amb {

// A change of a guest window that the agent reports unasked; `window` is its state after the change
// (for `closed` its last reported state).
struct WindowEvent {
    enum class Kind { created, closed, moved, resized, focused, titleChanged, minimized, restored };
    static constexpr std::array<Kind, 8> allKinds = {Kind::created,   Kind::closed,       Kind::moved,
                                                     Kind::resized,   Kind::focused,      Kind::titleChanged,
                                                     Kind::minimized, Kind::restored};
    static constexpr std::array<std::string_view, 8> rawValues = {
        "created", "closed", "moved", "resized", "focused", "titleChanged", "minimized", "restored"};
    static constexpr std::string_view rawValue(Kind kind) { return rawValues[static_cast<size_t>(kind)]; }
    static constexpr std::optional<Kind> kindFromRaw(std::string_view raw) { return caseNamed<Kind>(rawValues, raw); }

    Kind kind = Kind::created;
    GuestWindow window;

    bool operator==(const WindowEvent&) const = default;
};

nlohmann::json writeJson(WindowEvent::Kind kind);
void readJson(const JsonIn& in, WindowEvent::Kind& kind);
nlohmann::json writeJson(const WindowEvent& event);
void readJson(const JsonIn& in, WindowEvent& event);

} // namespace amb
