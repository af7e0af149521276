/*
 * Runs a migration through both sides within one temporary folder. It builds an app bundle plus
 * preferences and Application Support data in a fake host home, then has MigrationPlanner plan it
 * and stage it into the share. AppInstaller then installs from the staged paths the plan reports
 * into a guest tree, after which the plan is unstaged. Whole-tree snapshots must match the host's
 * app and support folder exactly, the preferences file must exist, and nothing may be left under
 * the share's Migrate folder.
 */
#include "AmbAgent/Apps/AppInstaller.h"
#include "AmbCore/Migration/MigrationPlanner.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"
#include "Support/TreeSnapshot.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using test::snapshotTree;
using test::TempFolder;
using test::writeFile;

// The host plans and stages an app into its share; the agent, seeing the share at the same path as in
// Simulation, installs it from the staged paths and the host unstages it.
TEST(StageThenInstall, TheAgentInstallsWhatTheHostStaged)
{
    const TempFolder temp;
    const fs::path home = temp / "host-home";
    const fs::path share = temp / "Shared";
    const fs::path app = temp / "Apps/Foo.app";
    test::makeApp(app, test::xmlPlist({{"CFBundleIdentifier", "com.example.foo"}, {"CFBundleExecutable", "Foo"}}),
                  "Foo", Bytes {'#', '!'});
    const std::string prefs = test::xmlPlist({{"Colour", "green"}});
    writeFile(home / "Library/Preferences/com.example.foo.plist", prefs);
    writeFile(home / "Library/Application Support/Foo/state", "state");

    const MigrationPlanner planner {home, share};
    const MigrationPlan plan = planner.plan(AppBundleInfo::read(app), true);
    planner.stage(plan);

    const fs::path guest = temp / "guest";
    const AppInstaller installer({share.string(), (guest / "Applications").string(), (guest / "Preferences").string(),
                                  (guest / "Application Support").string(), true},
                                 std::make_shared<InstallLocks>());
    const fs::path installed = installer.install(
        {plan.sharedAppPath(), plan.bundleID, plan.sharedPrefsPath(), plan.sharedSupportPath()});
    // Unstaging happens after install returns, so the installed copies must not depend on the
    // staged files still being there.
    planner.unstage(plan);

    EXPECT_EQ(installed, guest / "Applications/Foo.app");
    EXPECT_EQ(snapshotTree(installed), snapshotTree(app));
    EXPECT_EQ(snapshotTree(guest / "Application Support/Foo"), snapshotTree(home / "Library/Application Support/Foo"));
    EXPECT_TRUE(fs::exists(guest / "Preferences/com.example.foo.plist"));
    EXPECT_TRUE(test::folderNames(share / "Migrate").empty());
}

} // namespace
} // namespace amb
