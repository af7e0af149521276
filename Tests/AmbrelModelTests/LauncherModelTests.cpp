/*
 * Tests how AppModel handles the launchers of kept apps: the favourites setting at the end of a
 * keep run, turning favourites on, removal, opening and revealing, reading versions once per scan,
 * and moving launchers out of the legacy folder at start. Each test keeps apps through
 * KeepingFixture and then changes the disk or the fake dock and desktop. It then checks the
 * model's log, its lastError and state, and the fakes' recorded effects. Foreign bundles planted
 * at launcher paths test that a launcher counts only when its plist targets the kept app.
 */
#include "KeepingFixture.h"

#include "AmbCore/Model/StateStore.h"
#include "Ambrel/Dock/DockTiles.h"
#include "Ambrel/Launchers/DesktopEntry.h"
#include "Support/AppFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

// A launcher-like bundle built for some other app.
void plantForeign(const fs::path& bundle)
{
    // The plist's target is another app's ID, so a check that reads AmbTargetBundleID sees this
    // bundle as not being the kept app's launcher.
    makeApp(bundle, xmlPlist({{"CFBundleIdentifier", "com.ambrel.shim.com.example.Other"},
                              {"AmbTargetBundleID", "com.example.Other"}}));
}

std::string entryOf(const fs::path& launcher)
{
    // Full path of the desktop entry that belongs to a launcher bundle.
    return (DesktopEntry::folder() / DesktopEntry::fileName(launcher)).string();
}

// What the end of a keep run does with the favourites, by the setting.
TEST(LauncherModelTest, TheFavouritesSettingDecidesTheOfferAtTheEndOfARun)
{
    // An unset setting offers the launchers and adds nothing. On adds them without an offer, and
    // off does neither.
    const struct {
        const char* name;
        std::optional<bool> setting;
        bool offered;
        bool added;
    } cases[] = {
        {"not set", std::nullopt, true, false},
        {"on", true, false, true},
        {"off", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeepingFixture fixture;
        // An unrelated tile is present first, so the checks show that adding appends and never
        // replaces.
        fixture.dock->tiles = FakeDockStore::Tiles {"other.desktop"};
        const auto alpha = fixture.app("Alpha");
        const auto model = fixture.model();
        model->state.modify([&](PersistedState& s) { s.settings.addToDock = c.setting; });
        fixture.keep({alpha});
        EXPECT_EQ(model->dockOffer->size(), c.offered ? 1u : 0u);
        const FakeDockStore::Tiles expected = c.added
            ? FakeDockStore::Tiles {"other.desktop", DesktopEntry::fileName(fixture.launcher("Alpha"))}
            : FakeDockStore::Tiles {"other.desktop"};
        EXPECT_EQ(fixture.dock->tiles, expected);
        // The favourites log line is written once, and only when a tile was added.
        EXPECT_EQ(std::count(model->log->begin(), model->log->end(), "Added 1 launcher(s) to favourites."), c.added ? 1 : 0);
    }
}

// Turning the setting on adds every kept app whose launcher is really its own; a foreign bundle is left out.
TEST(LauncherModelTest, TurningFavouritesOnAddsOnlyRealLaunchers)
{
    KeepingFixture fixture;
    fixture.dock->tiles = FakeDockStore::Tiles {};
    const auto model = fixture.model();
    fixture.keep({fixture.app("Alpha"), fixture.app("Beta")});
    // Beta's launcher is swapped for a foreign bundle after the keep, so only Alpha's launcher
    // still targets its own app.
    plantForeign(fixture.launcher("Beta"));
    model->setAddToDock(true);
    EXPECT_EQ(model->state->settings.addToDock, true);
    EXPECT_EQ(fixture.dock->tiles, FakeDockStore::Tiles {DesktopEntry::fileName(fixture.launcher("Alpha"))});
    // Turning the setting off writes no tiles, so the dock's write count stays at the one write
    // from turning it on.
    model->setAddToDock(false);
    EXPECT_EQ(fixture.dock->writes, 1);
}

// Removal: a real launcher goes to the trash with its tile and its entry; a missing or foreign one only loses
// its record; a trash that refuses keeps everything.
TEST(LauncherModelTest, RemovingAKeptApp)
{
    // Each case names the state of the launcher before removal, the final log line expected, and
    // whether the kept record is erased.
    const struct {
        const char* name;
        std::string launcher; // "built", "missing", "foreign"
        bool trashRefuses;
        std::string line;
        bool recordGoes;
    } cases[] = {
        {"launcher", "built", false,
         "Removed Alpha from Ambrel (launcher moved to the Trash; the copy in the virtual Mac stays).", true},
        {"missing", "missing", false,
         "Removed Alpha from Ambrel (no launcher was found; the copy in the virtual Mac stays).", true},
        {"foreign", "foreign", false,
         "Removed Alpha from Ambrel (the file at its launcher path is not a Ambrel launcher and was left alone; the "
         "copy in the virtual Mac stays).",
         true},
        {"trash refuses", "built", true, "Could not move the Alpha launcher to the Trash: no trash here", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeepingFixture fixture;
        const auto model = fixture.model();
        fixture.keep({fixture.app("Alpha")});
        const fs::path launcher = fixture.launcher("Alpha");
        fixture.dock->tiles = FakeDockStore::Tiles {DesktopEntry::fileName(launcher)};
        // A missing launcher is deleted outright. A foreign one is deleted and replaced by another
        // app's bundle at the same path.
        if (c.launcher == "missing") {
            fs::remove_all(launcher);
        } else if (c.launcher == "foreign") {
            fs::remove_all(launcher);
            plantForeign(launcher);
        }
        if (c.trashRefuses)
            fixture.desktop->trashRefuses = "no trash here";
        model->removeMigrated(model->state->migrated.front());

        EXPECT_EQ(model->log->back(), c.line);
        EXPECT_EQ(model->state->migrated.empty(), c.recordGoes);
        // Only a built launcher with a working trash reaches the trash, and then both its desktop
        // entry and the bundle leave the disk.
        const bool trashed = c.launcher == "built" && !c.trashRefuses;
        EXPECT_EQ(fixture.desktop->trashed.size(), trashed ? 1u : 0u);
        EXPECT_EQ(fs::exists(entryOf(launcher)), !trashed);
        EXPECT_EQ(fs::exists(launcher), c.launcher != "missing" && !trashed);
        if (c.trashRefuses) {
            // When the trash refuses, its failure text is also shown as lastError.
            EXPECT_EQ(model->lastError.get(), c.line);
        }
        // The tile is expected gone whenever the launcher was built, the refused-trash case
        // included. Missing and foreign launchers keep theirs.
        const bool tileGone = c.launcher == "built";
        EXPECT_EQ(fixture.dock->tiles->empty(), tileGone);
    }
}

// Screens pass the record itself, which the removal erases from under them.
TEST(LauncherModelTest, RemovingByTheRecordInTheStateRemovesThatApp)
{
    KeepingFixture fixture;
    const auto model = fixture.model();
    fixture.keep({fixture.app("Alpha"), fixture.app("Beta"), fixture.app("Gamma")});
    ASSERT_EQ(model->state->migrated.size(), 3u);
    // The name is copied before removal, because the record passed in is a reference into the
    // state that the removal erases.
    const std::string beta = model->state->migrated[1].name;
    model->removeMigrated(model->state->migrated[1]);
    EXPECT_EQ(model->log->back(),
              "Removed " + beta + " from Ambrel (launcher moved to the Trash; the copy in the virtual Mac stays).");
    std::vector<std::string> left;
    for (const auto& kept : model->state->migrated)
        left.push_back(kept.name);
    EXPECT_EQ(std::find(left.begin(), left.end(), beta), left.end());
    EXPECT_EQ(left.size(), 2u);
}

TEST(LauncherModelTest, OpeningAndShowingCheckTheLauncherFirst)
{
    KeepingFixture fixture;
    const auto model = fixture.model();
    fixture.keep({fixture.app("Alpha")});
    const MigratedApp kept = model->state->migrated.front();
    // With a real launcher, open and reveal each reach the desktop fake once with the record's
    // launcher path.
    model->openShim(kept);
    model->revealShim(kept);
    EXPECT_EQ(fixture.desktop->opened, std::vector<fs::path> {kept.shimPath});
    EXPECT_EQ(fixture.desktop->revealed, std::vector<fs::path> {kept.shimPath});

    // The launcher is swapped for a foreign bundle, so both actions must refuse without calling
    // the desktop.
    fs::remove_all(kept.shimPath);
    plantForeign(kept.shimPath);
    model->openShim(kept);
    EXPECT_EQ(model->lastError.get(), "The launcher for Alpha is missing or changed. Keep the app again from Find apps.");
    model->revealShim(kept);
    // The two refusals differ: only the open message tells the user to keep the app again.
    EXPECT_EQ(model->lastError.get(), "The launcher for Alpha is missing or changed.");
    EXPECT_EQ(fixture.desktop->opened.size(), 1u);
    EXPECT_EQ(fixture.desktop->revealed.size(), 1u);
}

// A bundle without a version is read once; the next scan reads it again.
TEST(LauncherModelTest, VersionsAreReadOncePerScan)
{
    KeepingFixture fixture;
    const auto model = fixture.model();
    const fs::path bundle = fixture.root / "apps/Plain.app";
    makeApp(bundle, xmlPlist({{"CFBundleIdentifier", "com.example.Plain"}}));
    const MigratedApp plain {"com.example.Plain", "Plain", bundle.string(), "", "", fixture.clock->now()};
    // The bundle has no version, so the first read gives none and that result is held.
    EXPECT_EQ(model->version(plain), std::nullopt);
    makeApp(bundle, xmlPlist({{"CFBundleIdentifier", "com.example.Plain"}, {"CFBundleShortVersionString", "2.1"}}));
    // Adding a version to the bundle is not seen until the next scan.
    EXPECT_EQ(model->version(plain), std::nullopt);
    model->runScan();
    ASSERT_TRUE(spinUntil([&] { return !model->busy->has_value(); }));
    // The scan has finished once busy is empty, and by then the new version is read.
    EXPECT_EQ(model->version(plain), "2.1");
}

// At start, launchers left in the older folder move into the current one with their desktop entry and their
// favourites tile; one whose name is taken there stays, and so does the older folder.
TEST(LauncherModelTest, LegacyLaunchersMoveAtStartWithTheirEntryAndTile)
{
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "name taken" : "free");
        KeepingFixture fixture;
        // A builder aimed at the legacy folder makes a launcher there, the way an older layout
        // left it.
        ShimBuilder legacy;
        legacy.folder = ShimBuilder::legacyFolder();
        legacy.shimExecutable = fixture.root / "bin/AmbrelShim";
        const fs::path old = legacy.build(fixture.app("Alpha"));
        // An extra file in the legacy folder must not stop the folder from being removed once the
        // launcher is moved out.
        writeFile(ShimBuilder::legacyFolder() / ".DS_Store", "x");
        // In the taken case, a foreign bundle already holds the launcher's name in the current
        // folder.
        if (taken)
            plantForeign(fixture.launcher("Alpha"));
        // A state file whose record points at the legacy launcher is written before the model
        // exists, so the move happens when the model starts.
        PersistedState state;
        state.migrated.push_back({"com.example.Alpha", "Alpha", fixture.app("Alpha").path, "/Applications/Alpha.app",
                                  old.string(), fixture.clock->now()});
        writeText(fixture.stateFile(), StateStore::encode(state));
        // The legacy launcher's tile sits between two others, and after the move its replacement
        // must take the same place.
        fixture.dock->tiles = FakeDockStore::Tiles {"a.desktop", DesktopEntry::fileName(old), "b.desktop"};

        const auto model = fixture.model();
        ASSERT_EQ(model->state->migrated.size(), 1u);
        const fs::path now = fixture.launcher("Alpha");
        // A taken name leaves the record, the legacy launcher, its entry and the tiles as they
        // were.
        if (taken) {
            EXPECT_EQ(model->state->migrated.front().shimPath, old.string());
            EXPECT_TRUE(fs::exists(old));
            EXPECT_TRUE(fs::exists(entryOf(old)));
            EXPECT_EQ(fixture.dock->writes, 0);
            continue;
        }
        EXPECT_EQ(model->state->migrated.front().shimPath, now.string());
        // The new launcher path is saved to the state file as well as changed in memory.
        EXPECT_EQ(StateStore::decode(readText(fixture.stateFile()))->migrated.front().shimPath, now.string());
        EXPECT_FALSE(fs::exists(ShimBuilder::legacyFolder()));
        EXPECT_FALSE(fs::exists(entryOf(old)));
        const std::string entry = readText(entryOf(now));
        // The moved launcher's desktop entry runs the program inside the new bundle and passes
        // files with %F.
        EXPECT_NE(entry.find("Exec=\"" + (now / "Contents/MacOS/AmbrelShim").string() + "\" %F"), std::string::npos);
        EXPECT_EQ(fixture.dock->tiles, (FakeDockStore::Tiles {"a.desktop", DesktopEntry::fileName(now), "b.desktop"}));
        // The registration may happen later than the model's creation, so the check waits for it.
        EXPECT_TRUE(spinUntil([&] { return fixture.desktop->registrations() == 1; }));
    }
}

} // namespace
} // namespace amb::test
