/*
 * Exercises AppModel's keep run through KeepingFixture: per-app failures, re-keeping a kept app,
 * empty runs, overlapping runs, scans that start nothing, and read-only runs. Each test calls
 * fixture.keep or migrateSelected. It then checks the model's observable values (state, lastError,
 * busy, selected, dockOffer, log) together with the files the run leaves behind: staged copies,
 * launcher bundles and desktop entries.
 */
#include "KeepingFixture.h"

#include "AmbCore/Model/StateStore.h"
#include "Ambrel/Launchers/DesktopEntry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

// Bundle IDs of the kept records, in their stored order.
std::vector<std::string> keptIDs(const AppModel& model)
{
    std::vector<std::string> ids;
    for (const auto& app : model.state->migrated)
        ids.push_back(app.bundleID);
    return ids;
}

bool logged(const AppModel& model, const std::string& prefix)
{
    // True when any model log line starts with the prefix, which lets a check ignore the rest of a
    // line.
    return std::any_of(model.log->begin(), model.log->end(), [&](const auto& line) { return line.starts_with(prefix); });
}

// One failure ends only its own app's keep: the apps around it are kept, saved and offered in their order,
// and the failed one's staged copy stays for the next try.
TEST(KeepingTest, AFailedAppDoesNotStopTheRun)
{
    KeepingFixture fixture;
    const auto alpha = fixture.app("Alpha");
    const auto beta = fixture.app("Beta");
    const auto gamma = fixture.app("Gamma");
    // The fake guest refuses only Beta's install, so Alpha and Gamma, on either side of it, must
    // still be kept.
    fixture.refuseInstall["com.example.Beta"] = "the disk is full";
    const auto model = fixture.model();
    // Only Alpha and Beta are ticked. The checks below expect the whole selection to be cleared
    // after the run, not just the kept ones.
    model->selected.set({alpha.path, beta.path});

    const auto result = fixture.keep({alpha, beta, gamma});

    EXPECT_EQ(result, (std::map<std::string, bool> {{alpha.path, true}, {beta.path, false}, {gamma.path, true}}));
    EXPECT_EQ(keptIDs(*model), (std::vector<std::string> {"com.example.Alpha", "com.example.Gamma"}));
    // The state file on disk is decoded and compared with the in-memory records, so the run must
    // have saved them.
    const auto saved = StateStore::decode(readText(fixture.stateFile()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->migrated, model->state->migrated);
    // The error wording joins the app name, the guest's error code and its text.
    EXPECT_EQ(model->lastError.get(), "Could not keep Beta: installFailed: the disk is full");
    // The name the user gave and the bundle's path stay beside the text, so its wording is chosen on the rest.
    EXPECT_EQ(model->lastErrorInserted.get(), (std::vector<std::string> {"Beta", beta.path}));
    EXPECT_TRUE(logged(*model, "Migrated Alpha → guest /Applications/Alpha.app; shim " + fixture.launcher("Alpha").string()));
    ASSERT_EQ(model->dockOffer->size(), 2u);
    EXPECT_EQ(model->dockOffer.get()[0].bundleID, "com.example.Alpha");
    EXPECT_EQ(model->dockOffer.get()[1].bundleID, "com.example.Gamma");
    EXPECT_FALSE(model->busy->has_value());
    EXPECT_TRUE(model->selected->empty());

    EXPECT_FALSE(fs::exists(fixture.staging("Alpha")));
    // Only the failed app's staged copy remains, while the kept apps' copies are removed.
    EXPECT_TRUE(fs::exists(fixture.staging("Beta")));
    EXPECT_FALSE(fs::exists(fixture.staging("Gamma")));
    EXPECT_TRUE(fs::exists(fixture.launcher("Alpha") / "Contents/Info.plist"));
    EXPECT_FALSE(fs::exists(fixture.launcher("Beta")));
    EXPECT_TRUE(fs::exists(DesktopEntry::folder() / DesktopEntry::fileName(fixture.launcher("Gamma"))));
    // Two registrations, one for each launcher that was built.
    EXPECT_EQ(fixture.desktop->registrations(), 2);
}

// Keeping a kept app again replaces its record only when the new keep succeeds.
TEST(KeepingTest, AReKeepReplacesTheRecordOnlyWhenItSucceeds)
{
    KeepingFixture fixture;
    const auto alpha = fixture.app("Alpha");
    const auto beta = fixture.app("Beta");
    const auto model = fixture.model();
    ASSERT_EQ(fixture.keep({alpha, beta}).at(alpha.path), true);
    const MigratedApp first = model->state->migrated.front();

    fixture.refuseInstall["com.example.Alpha"] = "busy";
    // Moving the fake clock forward by an hour gives a successful re-keep a migratedAt value later
    // than the first one.
    fixture.clock->advance(std::chrono::hours(1));
    EXPECT_EQ(fixture.keep({alpha}).at(alpha.path), false);
    // A failed re-keep leaves the earlier record and its launcher as they were.
    EXPECT_EQ(model->state->migrated.front(), first);
    EXPECT_TRUE(fs::exists(fixture.launcher("Alpha") / "Contents/Info.plist"));

    fixture.refuseInstall.clear();
    // A cached version for Alpha is planted so the check below can see the successful re-keep drop
    // it.
    model->versions[alpha.path] = "0.9";
    EXPECT_EQ(fixture.keep({alpha}).at(alpha.path), true);
    // The record is replaced by removal and append, so Alpha now follows Beta.
    EXPECT_EQ(keptIDs(*model), (std::vector<std::string> {"com.example.Beta", "com.example.Alpha"}));
    EXPECT_GT(model->state->migrated.back().migratedAt, first.migratedAt);
    EXPECT_FALSE(model->versions.contains(alpha.path));
}

TEST(KeepingTest, AnEmptyRunClearsTheTicksAndOffersNothing)
{
    KeepingFixture fixture;
    const auto model = fixture.model();
    model->selected.set({"/somewhere/Else.app"});
    // An empty list gives an empty result, and the run still clears the ticks, busy and the offer.
    EXPECT_TRUE(fixture.keep({}).empty());
    EXPECT_TRUE(model->selected->empty());
    EXPECT_FALSE(model->busy->has_value());
    EXPECT_TRUE(model->dockOffer->empty());
}

// A second keep while one runs would restage, and so remove, the folder the first one installs from.
TEST(KeepingTest, ASecondRunWhileOneIsInProgressIsIgnored)
{
    KeepingFixture fixture;
    const auto alpha = fixture.app("Alpha");
    const auto beta = fixture.app("Beta");
    const auto model = fixture.model();
    model->scan.set(AppScanner::Report {{}, 0.1, {}, {alpha, beta}});
    model->selected.set({alpha.path, beta.path});
    // Holding the simulation's starts keeps the first run paused while Alpha is being installed,
    // so the second requests arrive mid-run.
    fixture.simulation->holdStarts();

    model->migrateSelected();
    ASSERT_TRUE(spinUntil([&] { return fixture.simulation->startsWaiting() == 1; }));
    EXPECT_TRUE(model->isKeeping());
    EXPECT_EQ(model->busy.get(), "Keeping Alpha…");
    // The staged folder's write time lets the check below prove it was not restaged.
    const auto staged = fs::last_write_time(fixture.staging("Alpha"));

    // Both the ticked-run entry point and a direct migrate are tried during the pause. The direct
    // one reports a failure for Beta.
    model->migrateSelected();
    const auto refused = await(model->migrate({beta}));
    EXPECT_EQ(refused.at(beta.path), false);
    EXPECT_EQ(model->lastError.get(), "Could not keep Beta: another keep is in progress.");
    ASSERT_TRUE(fs::exists(fixture.staging("Alpha")));
    EXPECT_EQ(fs::last_write_time(fixture.staging("Alpha")), staged);

    fixture.simulation->release();
    ASSERT_TRUE(spinUntil([&] { return !model->isKeeping(); }));
    EXPECT_EQ(keptIDs(*model), (std::vector<std::string> {"com.example.Alpha", "com.example.Beta"}));
    // Exactly two installs run after the release, so the ignored second run added none.
    EXPECT_EQ(fixture.simulation->agent()->count("installApp"), 2);
    EXPECT_TRUE(model->selected->empty());
}

TEST(KeepingTest, TickedThirtyTwoBitAppsAndAMissingScanStartNothing)
{
    KeepingFixture fixture;
    const auto model = fixture.model();
    model->selected.set({"/apps/Old.app"});
    // With no scan report, nothing starts even though a path is ticked.
    model->migrateSelected();
    EXPECT_FALSE(model->isKeeping());

    AppBundleInfo old;
    old.path = "/apps/Old.app";
    old.name = "Old";
    old.archClass = ArchClass::legacy32bit;
    model->scan.set(AppScanner::Report {{}, 0.1, {}, {old}});
    // The only scanned app is 32-bit, so it is not kept and its tick stays.
    model->migrateSelected();
    EXPECT_FALSE(model->isKeeping());
    EXPECT_EQ(model->selected.get(), std::set<std::string> {"/apps/Old.app"});
}

// A read-only run (a preview) may show the keep and remove buttons, never act on them.
TEST(KeepingTest, AReadOnlyRunNeitherKeepsNorRemoves)
{
    KeepingFixture fixture;
    const auto alpha = fixture.app("Alpha");
    fixture.preview = true;
    const auto model = fixture.model();
    ASSERT_TRUE(model->readOnly);

    // The read-only refusal happens before anything is staged, built or started.
    EXPECT_EQ(fixture.keep({alpha}).at(alpha.path), false);
    EXPECT_EQ(model->lastError.get(), "Could not keep Alpha: this run of Ambrel is read-only.");
    EXPECT_FALSE(fs::exists(fixture.staging("Alpha")));
    EXPECT_FALSE(fs::exists(fixture.launcher("Alpha")));
    EXPECT_EQ(fixture.simulation->starts.load(), 0);

    const MigratedApp kept {"com.example.Alpha", "Alpha", alpha.path, "/Applications/Alpha.app",
                            fixture.launcher("Alpha").string(), fixture.clock->now()};
    // A kept record is planted directly in state, because keeping is refused in this run.
    model->state.modify([&](PersistedState& s) { s.migrated.push_back(kept); });
    model->removeMigrated(kept);
    // Removal is refused too: the record stays and nothing is trashed.
    EXPECT_EQ(model->state->migrated.size(), 1u);
    EXPECT_EQ(model->lastError.get(), "Could not remove Alpha: this run of Ambrel is read-only.");
    EXPECT_TRUE(fixture.desktop->trashed.empty());
}

} // namespace
} // namespace amb::test
