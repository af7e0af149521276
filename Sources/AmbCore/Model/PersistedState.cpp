/*
 * Writes the whole persisted state as one JSON object, handing each part to its own writer, and
 * reads it back tolerantly key by key. The list of kept apps is read element by element, so one
 * bad app does not cost the others.
 */
#include "AmbCore/Model/PersistedState.h"

#include "AmbCore/Json/TolerantJson.h"
#include "AmbCore/Model/Lossy.h"

namespace amb {
namespace {

std::vector<MigratedApp> readMigrated(const JsonIn& in)
{
    std::vector<MigratedApp> apps;
    // Each element is read as Lossy, which never fails, so an unreadable entry comes back empty
    // and is skipped; [app, 42, app] gives two apps.
    for (auto& element : in.as<std::vector<Lossy<MigratedApp>>>())
        if (element.value)
            apps.push_back(std::move(*element.value));
    return apps;
}

} // namespace

nlohmann::json writeJson(const PersistedState& state)
{
    return JsonObjectOut()
        .set("onboardingDone", state.onboardingDone)
        .set("acceptedPersonalUseTerms", state.acceptedPersonalUseTerms)
        .set("settings", writeJson(state.settings))
        .set("migrated", writeJson(state.migrated))
        .set("guestSetup", writeJson(state.guestSetup))
        .set("beta", writeJson(state.beta))
        .take();
}

void readJson(const JsonIn& in, PersistedState& state)
{
    using TolerantJson::readKey;
    in.object();
    // Reset first, so a key that is missing or fails to read leaves its default.
    state = {};
    readKey(in, "onboardingDone", state.onboardingDone);
    readKey(in, "acceptedPersonalUseTerms", state.acceptedPersonalUseTerms);
    readKey(in, "settings", state.settings);
    readKey(in, "migrated", state.migrated, readMigrated);
    readKey(in, "guestSetup", state.guestSetup);
    readKey(in, "beta", state.beta);
}

} // namespace amb
