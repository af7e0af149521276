#pragma once

#include "AmbCore/Json/StrictJson.h"
#include "AmbCore/Wire/WireRect.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace amb {

// An action the host asks the guest to perform on one window. The record accepts any frame that
// decodes; whether a frame is usable is the receiver's check.
struct WindowAction {
    enum class Kind { move, resize, setFrame, close, focus, minimize, restore };
    static constexpr std::array<Kind, 7> allKinds = {Kind::move,  Kind::resize,   Kind::setFrame, Kind::close,
                                                     Kind::focus, Kind::minimize, Kind::restore};
    static constexpr std::array<std::string_view, 7> rawValues = {"move",  "resize",   "setFrame", "close",
                                                                  "focus", "minimize", "restore"};
    static constexpr std::string_view rawValue(Kind kind) { return rawValues[static_cast<size_t>(kind)]; }
    static constexpr std::optional<Kind> kindFromRaw(std::string_view raw) { return caseNamed<Kind>(rawValues, raw); }

    std::uint32_t windowID = 0;
    Kind kind = Kind::move;
    std::optional<WireRect> frame;

    bool operator==(const WindowAction&) const = default;
};

nlohmann::json writeJson(WindowAction::Kind kind);
void readJson(const JsonIn& in, WindowAction::Kind& kind);
nlohmann::json writeJson(const WindowAction& action);
void readJson(const JsonIn& in, WindowAction& action);

} // namespace amb
