#pragma once

#include "AmbCore/Model/AmbrelSettings.h"
#include "AmbCore/Model/BetaRecord.h"
#include "AmbCore/Model/GuestSetupRecord.h"
#include "AmbCore/Model/MigratedApp.h"

#include <vector>

namespace amb {

// Everything state.json holds.
struct PersistedState {
    bool onboardingDone = false;
    bool acceptedPersonalUseTerms = false;
    AmbrelSettings settings;
    std::vector<MigratedApp> migrated; // in file order; not de-duplicated
    GuestSetupRecord guestSetup;
    BetaRecord beta;

    bool operator==(const PersistedState&) const = default;
};

// All six keys. Reading is tolerant, key by key: a missing, null or unreadable key keeps its default, an
// unreadable kept-app entry is dropped while the others stay; it fails only for a value that is not an
// object.
nlohmann::json writeJson(const PersistedState& state);
void readJson(const JsonIn& in, PersistedState& state);

} // namespace amb
