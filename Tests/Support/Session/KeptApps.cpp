/*
 * Helpers for session tests that put host apps into a simulated guest. One builds an app bundle
 * whose executable is a script. The other plans, stages and installs an app through a GuestSession
 * and waits for the result.
 */
#include "Support/Session/KeptApps.h"

#include "Support/Session/SessionTestSupport.h"
#include "Support/AppFixtures.h"

#include "AmbCore/Migration/MigrationPlanner.h"
#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "Ambrel/Session/GuestSession.h"

namespace amb::test {

namespace fs = std::filesystem;

fs::path makeScriptApp(const fs::path& bundle, const std::string& bundleID, const std::string& script)
{
    // The executable is named after the bundle's stem, so Foo.app runs Contents/MacOS/Foo.
    const std::string program = bundle.stem().string();
    makeApp(bundle, xmlPlist({{"CFBundleIdentifier", bundleID}, {"CFBundleExecutable", program}}), program,
            Bytes(script.begin(), script.end()));
    // owner_all replaces the file's permissions with read, write and run for the owner only.
    fs::permissions(bundle / "Contents/MacOS" / program, fs::perms::owner_all);
    return bundle;
}

std::string keepApp(GuestSession& session, const SimulatedGuestBackend& backend, const fs::path& hostApp,
                    const fs::path& home)
{
    const MigrationPlanner planner {home, backend.sharedFolder()};
    const MigrationPlan plan = planner.plan(AppBundleInfo::read(hostApp), true);
    planner.stage(plan);
    // The preference and support paths stay unset unless the plan has them.
    GuestSession::StagedApp staged {plan.sharedAppPath(), plan.bundleID, std::nullopt, std::nullopt};
    if (const auto prefs = plan.sharedPrefsPath())
        staged.sharedPrefsPath = *prefs;
    if (const auto support = plan.sharedSupportPath())
        staged.sharedSupportPath = *support;
    return await(session.install(staged));
}

} // namespace amb::test
