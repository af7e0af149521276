/*
 * Builds, stages, installs and launches a fixture app through the agent, and quotes text for the
 * shell commands such apps run. keepAndLaunch writes a bundle whose executable is an sh script
 * that execs the command, has MigrationPlanner plan and stage it into the shared folder, then
 * sends installApp and launchApp over the agent's control channel. A refusal or a ControlError
 * becomes a test failure and an empty result.
 */
#include "KeptFixtureApp.h"

#include "AmbCore/Migration/MigrationPlanner.h"
#include "AmbCore/Scanner/AppBundleInfo.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "AmbStream/Transport/ControlError.h"
#include "Support/AppFixtures.h"

#include <gtest/gtest.h>

namespace amb::test {

namespace fs = std::filesystem;
using M = ControlMessage;
using namespace std::chrono_literals;

std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::optional<std::int32_t> keepAndLaunch(AgentLink& link, const fs::path& sharedFolder, const fs::path& folder,
                                          const std::string& bundleID, const std::string& command)
{
    // The text after the last dot, so com.example.Fixture gives Fixture; without a dot rfind gives
    // npos, npos + 1 wraps to 0, and the whole id is used.
    const std::string name = bundleID.substr(bundleID.rfind('.') + 1);
    const fs::path bundle = folder / "host/Applications" / (name + ".app");
    const std::string script = "#!/bin/sh\nexec " + command + "\n";
    makeApp(bundle, xmlPlist({{"CFBundleIdentifier", bundleID}, {"CFBundleExecutable", name}}), name,
            Bytes(script.begin(), script.end()));
    // The script must be executable for the launched app to run it.
    fs::permissions(bundle / "Contents/MacOS" / name, fs::perms::owner_all);
    const MigrationPlanner planner {folder / "host/home", sharedFolder};
    const MigrationPlan plan = planner.plan(AppBundleInfo::read(bundle), true);
    planner.stage(plan);
    try {
        const auto installed = link.control()->request(
            M::installApp {{plan.sharedAppPath(), plan.bundleID, plan.sharedPrefsPath(), plan.sharedSupportPath()}},
            60s);
        if (!installed.get<M::installed>()) {
            ADD_FAILURE() << bundleID << " was not installed";
            return std::nullopt;
        }
        const auto launched = link.control()->request(M::launchApp {{bundleID, std::nullopt, {}}}, 10s);
        if (!launched.get<M::launched>()) {
            ADD_FAILURE() << bundleID << " was not launched";
            return std::nullopt;
        }
        // The pid comes from the launched reply already checked above.
        return launched.get<M::launched>()->result.pid;
    } catch (const ControlError& error) {
        ADD_FAILURE() << bundleID << ": " << error.description();
        return std::nullopt;
    }
}

} // namespace amb::test
