#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace amb {

// One line of the guest set-up checklist the user finishes inside the virtual Mac.
struct GuestSetupChecklistItem {
    // Declaration order; the checklist itself puts fileVaultOff before autoLogin.
    enum class ID { rosetta, screenRecording, accessibility, autoLogin, fileVaultOff, autoUpdatesOff };

    static constexpr std::array<std::string_view, 6> rawValues = {
        "rosetta", "screenRecording", "accessibility", "autoLogin", "fileVaultOff", "autoUpdatesOff"};

    static constexpr std::string_view rawValue(ID id) { return rawValues[static_cast<size_t>(id)]; }
    // Exact, case-sensitive match.
    static constexpr std::optional<ID> idFromRaw(std::string_view raw) { return caseNamed<ID>(rawValues, raw); }

    ID id = ID::rosetta;
    std::string title;
    // Present exactly when the item is not done.
    std::optional<std::string> instruction;
    bool done = false;

    bool operator==(const GuestSetupChecklistItem&) const = default;
};

} // namespace amb
