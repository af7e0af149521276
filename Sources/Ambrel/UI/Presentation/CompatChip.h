#pragma once

#include "AmbCore/Compat/CompatVerdict.h"
#include "Ambrel/UI/Theme/StatusChipKind.h"

#include <optional>
#include <string>

namespace amb {

// The compatibility chip of a scanned app: localized text, colours, symbol and help text.
struct CompatChip {
    std::string text;
    StatusChipKind kind = StatusChipKind::untested;
    std::optional<std::string> systemImage;
    std::optional<std::string> tooltip;

    bool operator==(const CompatChip&) const = default;

    // `kept`: the app is already kept, whatever the verdict says.
    static CompatChip make(const CompatVerdict& verdict, bool kept);
};

} // namespace amb
