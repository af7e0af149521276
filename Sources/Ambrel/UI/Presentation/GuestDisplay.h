#pragma once

#include "AmbCore/Model/AmbrelSettings.h"
#include "Ambrel/Session/GuestSession.h"

#include <cstdint>
#include <string>

namespace amb {

// The state of the virtual Mac in the words every screen uses.
struct GuestDisplay {
    std::string title;
    std::string headline;
    std::string detail;
    std::string bannerDetail;
    bool isRunning = false;
    bool isBusy = false;

    bool operator==(const GuestDisplay&) const = default;

    // `asleep` names the state only while stopped; the detail of a guest that is not running reads it always.
    static GuestDisplay make(GuestSession::Phase phase, bool asleep, bool simulation, const AmbrelSettings& settings);
    // The sleep rule for an idle time in minutes; below 1, never.
    static std::string sleepText(std::int64_t minutes);
};

} // namespace amb
