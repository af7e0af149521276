/*
 * Tests for what the model makes of a scan: the groups by architecture, the visible list, the kept
 * ticks, the counts, the selection and the summary, and that the launcher folders stay out of a
 * real scan. The first tests give the model hand-built reports and call `assess` directly. The
 * later ones build apps on disk, call `runScan` and spin until `busy` clears, since the scan
 * finishes later. `scanned` and `names` keep the expected values short and keep their order.
 */
#include "KeepingFixture.h"

#include "AmbCore/Migration/LauncherFolders.h"
#include "AmbCore/Support/Folders.h"
#include "Support/AppFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

// Every path is "/Applications/<name>.app", so "Intel" becomes "/Applications/Intel.app", the form
// the selection expectations below use.
AppBundleInfo scanned(const std::string& name, ArchClass archClass, std::optional<std::string> bundleID)
{
    AppBundleInfo app;
    app.path = "/Applications/" + name + ".app";
    app.name = name;
    app.bundleID = std::move(bundleID);
    app.archClass = archClass;
    return app;
}

// Keeps the model's order, so each comparison checks the ordering as well as the members.
std::vector<std::string> names(const std::vector<AppBundleInfo>& apps)
{
    std::vector<std::string> result;
    for (const auto& app : apps)
        result.push_back(app.name);
    return result;
}

// No report has been set, so the summary is empty and nothing counts as an app to keep.
TEST(ScanModelTest, BeforeTheFirstScanEveryAnswerIsEmpty)
{
    ModelFixture fixture;
    const auto model = fixture.make();
    EXPECT_TRUE(model->visibleApps().empty());
    for (const auto group : CompatGroups::all)
        EXPECT_TRUE(model->apps(group).empty());
    EXPECT_FALSE(model->scanSummary());
    EXPECT_EQ(model->appsToKeepCount(), 0u);
}

// The groups, the visible list, the ticks and the counts of one scan, with a kept app whose identifier differs
// in letter case and an app without any identifier.
TEST(ScanModelTest, GroupsTicksAndCountsFollowTheArchitectureAndTheKeptApps)
{
    ModelFixture fixture;
    const auto model = fixture.make();
    const std::vector<AppBundleInfo> apps = {
        scanned("Aged", ArchClass::legacy32bit, "com.example.aged"),
        scanned("Both", ArchClass::universal, "com.example.both"),
        scanned("Intel", ArchClass::intelOnly, "com.example.intel"),
        scanned("Kept", ArchClass::intelOnly, "com.example.kept"),
        scanned("Mystery", ArchClass::unknown, "com.example.mystery"),
        scanned("NoID", ArchClass::intelOnly, std::nullopt),
    };
    // The kept record's identifier differs only in letter case from "com.example.kept", yet
    // `isKept(apps[3])` is expected to be true below.
    model->state.modify([&](PersistedState& s) {
        s.migrated.push_back({"COM.Example.Kept", "Kept", "/Applications/Kept.app", "", "", fixture.clock->now()});
    });
    // The 1.5 in the report is where `summary->seconds` comes from; `assess` then fills the groups
    // and verdicts.
    model->scan.set(AppScanner::Report {{}, 1.5, {}, apps});
    model->assess(apps);

    // The three intelOnly apps go to needsAmbrel in scan order and legacy32bit goes to wontRun;
    // universal and unknown appear in neither group.
    EXPECT_EQ(names(model->apps(CompatGroup::needsAmbrel)), (std::vector<std::string> {"Intel", "Kept", "NoID"}));
    EXPECT_EQ(names(model->apps(CompatGroup::wontRun)), std::vector<std::string> {"Aged"});
    // needsAmbrel comes first, then wontRun; `showAllApps` appends the rest, Both and Mystery, in
    // scan order.
    EXPECT_EQ(names(model->visibleApps()), (std::vector<std::string> {"Intel", "Kept", "NoID", "Aged"}));
    model->showAllApps.set(true);
    EXPECT_EQ(names(model->visibleApps()),
              (std::vector<std::string> {"Intel", "Kept", "NoID", "Aged", "Both", "Mystery"}));

    EXPECT_TRUE(model->isKept(apps[3]));
    EXPECT_FALSE(model->isKept(apps[5]));
    // Two of the three needsAmbrel apps, Intel and NoID, are not kept, which matches the count of
    // 2.
    EXPECT_EQ(model->appsToKeepCount(), 2u);

    // A stale path outside the scan. `selectAll(wontRun)` adds nothing, and
    // `selectAll(needsAmbrel)` adds Intel and NoID but not the kept app, while the stale entry
    // stays.
    model->selected.set({"/elsewhere/Gone.app"});
    model->selectAll(CompatGroup::wontRun);
    EXPECT_EQ(model->selected->size(), 1u);
    model->selectAll(CompatGroup::needsAmbrel);
    EXPECT_EQ(model->selected.get(),
              (std::set<std::string> {"/elsewhere/Gone.app", "/Applications/Intel.app", "/Applications/NoID.app"}));

    const auto summary = model->scanSummary();
    ASSERT_TRUE(summary);
    // Six apps in all; Intel, Kept and NoID are intel-only; only Both counts as native, so
    // Mystery's unknown class is not counted there.
    EXPECT_EQ(summary->total, 6u);
    EXPECT_EQ(summary->intelOnly, 3u);
    EXPECT_EQ(summary->needsAmbrel, 3u);
    EXPECT_EQ(summary->native, 1u);
    EXPECT_EQ(summary->seconds, 1.5);

    // Without a stored verdict an app still gets the untested one, and its group from it.
    model->verdicts.set({});
    model->groups.set({});
    EXPECT_EQ(model->verdict(apps[2]).status, CompatDatabase::Status::untested);
    EXPECT_EQ(names(model->apps(CompatGroup::needsAmbrel)), (std::vector<std::string> {"Intel", "Kept", "NoID"}));
}

// The user's Applications folder holds our own launchers, current and legacy: the scan leaves them out.
TEST(ScanModelTest, TheScanLeavesOutTheLauncherFolders)
{
    KeepingFixture fixture;
    const fs::path applications = Folders::userApplications();
    // A plain app, one in the current launcher folder and one in "Ambrel Apps"; only the plain one
    // should be scanned.
    makeSimpleApp(applications / "Tool.app", "com.example.tool");
    makeSimpleApp(applications / "Ambrel/Tool.app", "com.ambrel.shim.com.example.tool");
    makeSimpleApp(applications / "Ambrel Apps/Old Tool.app", "com.ambrel.shim.com.example.old");
    const auto model = fixture.model();
    model->runScan();
    // `runScan` sets the busy text before it returns, so it can be checked before the scan ends.
    EXPECT_EQ(model->busy.get(), "Scanning apps…");
    ASSERT_TRUE(spinUntil([&] { return !model->busy->has_value(); }));
    ASSERT_TRUE(model->scan.get());
    ASSERT_EQ(model->scan.get()->apps.size(), 1u);
    EXPECT_EQ(model->scan.get()->apps.front().path, (applications / "Tool.app").string());
    EXPECT_EQ(model->groups->at((applications / "Tool.app").string()), CompatGroup::needsAmbrel);
    // The summary log line reads "Scanned <n> apps in <seconds> s — <n> Intel-only.", so only its
    // two fixed ends are checked.
    EXPECT_TRUE(model->log->back().starts_with("Scanned 1 apps in "));
    EXPECT_TRUE(model->log->back().ends_with(" s — 1 Intel-only."));
}

// The launcher folder may be a link to a folder the scan reaches by another name: what is in there is left out
// too, while a folder whose name only starts like the launcher folder's is not.
TEST(ScanModelTest, TheLauncherFolderIsLeftOutWhereverItsLinkLeads)
{
    KeepingFixture fixture;
    const fs::path applications = Folders::userApplications();
    makeSimpleApp(applications / "Tool.app", "com.example.tool");
    // "Built" holds the launchers and is reached both under its own name and through the "Ambrel"
    // link made below.
    makeSimpleApp(applications / "Built/Tool.app", "com.ambrel.shim.com.example.tool");
    makeSimpleApp(applications / "Built/Other.app", "com.ambrel.shim.com.example.other");
    ASSERT_EQ(LauncherFolders::current(), applications / "Ambrel");
    // The relative target "Built" resolves from the link's own folder, so "Ambrel" leads to the
    // "Built" folder inside Applications.
    fs::create_directory_symlink("Built", LauncherFolders::current());
    // The name starts like "Ambrel" but is a different folder, so Extra.app must still be scanned.
    makeSimpleApp(applications / "Ambrel Extras/Extra.app", "com.example.extra");
    const auto model = fixture.model();
    model->runScan();
    ASSERT_TRUE(spinUntil([&] { return !model->busy->has_value(); }));
    ASSERT_TRUE(model->scan.get());
    std::vector<std::string> paths;
    for (const auto& app : model->scan.get()->apps)
        paths.push_back(fs::relative(app.path, applications).string());
    // Sorted, so that only which apps were found is compared and not the order of the scan.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string> {"Ambrel Extras/Extra.app", "Tool.app"}));
}

} // namespace
} // namespace amb::test
