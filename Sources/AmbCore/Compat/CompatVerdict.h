#pragma once

#include "AmbCore/Compat/CompatDatabase.h"

#include <optional>
#include <string>

namespace amb {

// How one app is expected to fare, and where that judgement came from.
struct CompatVerdict {
    enum class Source { database, heuristic, none };

    CompatDatabase::Status status = CompatDatabase::Status::untested;
    // Chip-sized label.
    std::optional<std::string> reason;
    std::optional<std::string> note;
    // Probable rather than settled; only the graphics rule sets it.
    bool likely = false;
    std::optional<std::string> vendorURL;
    std::optional<std::string> recipe;
    Source source = Source::none;

    bool operator==(const CompatVerdict&) const = default;
};

// Where the Find Apps screen lists an app; `all` is the display order.
enum class CompatGroup { needsAmbrel, updateInstead, wontRun, alreadyFine, other };

namespace CompatGroups {

inline constexpr CompatGroup all[] = {CompatGroup::needsAmbrel, CompatGroup::updateInstead, CompatGroup::wontRun,
                                      CompatGroup::alreadyFine, CompatGroup::other};

std::string_view rawValue(CompatGroup group);
std::optional<CompatGroup> fromRaw(std::string_view raw);
// Localized at each call.
std::string title(CompatGroup group);
std::string subtitle(CompatGroup group);

} // namespace CompatGroups
} // namespace amb
