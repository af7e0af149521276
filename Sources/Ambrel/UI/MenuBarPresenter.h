#pragma once

#include "AmbCore/Model/AmbrelSettings.h"
#include "AmbCore/Model/MigratedApp.h"
#include "Ambrel/Session/GuestSession.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace amb::MenuBarPresenter {

// What the popover reads of the model and the session.
struct Inputs {
    GuestSession::Phase phase = GuestSession::Phase::stopped;
    bool asleep = false;
    bool simulation = false;
    bool beta = false;
    // The model's guest settings: the installed virtual Mac's figures where known.
    AmbrelSettings guestSettings;
    // The user's settings as stored (idle time, the debug window).
    AmbrelSettings settings;
    std::vector<MigratedApp> kept;
    std::set<std::string> running;
    std::uint64_t hostMemoryBytes = 0;
};

// Everything the popover shows, derived afresh on every change. Texts are localized.
struct Values {
    std::string title;
    bool isRunning = false;
    bool simulation = false;
    bool beta = false;
    // Kept apps that run now, in the kept list's order.
    std::vector<MigratedApp> openApps;
    // Four or more rows scroll in a fixed height.
    bool scrolls = false;
    std::int64_t guestGB = 0;
    std::int64_t hostGB = 1;
    // The share of the memory bar that is filled, 0 … 1.
    double memoryFill = 0;
    std::string sleepText;
    std::string memoryAccessibility;
    bool canSleep = false;
    bool canStop = false;
    bool showDebugWindow = false;

    bool operator==(const Values&) const = default;
};

Values values(const Inputs& inputs);
// The idle rule in the popover's short words: "never" below one minute.
std::string sleepText(std::int64_t minutes);

} // namespace amb::MenuBarPresenter
