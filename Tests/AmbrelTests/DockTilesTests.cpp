/*
 * Tests how launcher paths become favourites tiles, and how tiles are added, removed and replaced
 * on a fake store that counts writes and restarts. It also covers a system store read in memory
 * from compiled GLib schemas. The store's list is optional: nullopt means no list exists, and
 * every operation then reports no change.
 */
#include "Ambrel/Dock/DockTiles.h"
#include "Ambrel/Dock/SystemDockStore.h"
#include "Ambrel/Launchers/DesktopEntry.h"
#include "Support/AppFixtures.h"
#include "Support/FakeDockStore.h"
#include "Support/RunProgram.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using Tiles = std::vector<std::string>;

using FakeStore = test::FakeDockStore;

// Two launchers in the same folder. Their tiles come from DesktopEntry::fileName.
const fs::path foo = "/home/u/Applications/Ambrel/Foo Bar.app";
const fs::path baz = "/home/u/Applications/Ambrel/Baz.app";
const std::string fooTile = DesktopEntry::fileName(foo);
const std::string bazTile = DesktopEntry::fileName(baz);

// Name is the path's stem and id is "com.ambrel.shim." plus the stem. For foo that gives "Foo Bar"
// and "com.ambrel.shim.Foo Bar".
DockTiles::Launcher launcher(const fs::path& url)
{
    return {url, url.stem().string(), "com.ambrel.shim." + url.stem().string()};
}

TEST(DockTiles, TileIsTheLaunchersDesktopIdByItsStandardizedPath)
{
    // The space in the name becomes a hyphen after an "ambrel-" prefix, and the file name ends in
    // ".desktop".
    EXPECT_TRUE(fooTile.starts_with("ambrel-Foo-Bar-")) << fooTile;
    EXPECT_TRUE(fooTile.ends_with(".desktop"));
    // The tile depends only on the path, so the name and id passed in do not change it.
    EXPECT_EQ(DockTiles::tile(foo, "Foo Bar", "com.ambrel.shim.x"), fooTile);
    // The path is normalized first, so "./x/.." resolves to the same tile. A different folder or a
    // path inside the bundle gives a different tile.
    EXPECT_EQ(DesktopEntry::fileName("/home/u/Applications/Ambrel/./x/../Foo Bar.app"), fooTile);
    EXPECT_NE(DesktopEntry::fileName("/home/u/Applications/Ambrel Apps/Foo Bar.app"), fooTile);
    EXPECT_NE(DesktopEntry::fileName("/home/u/Applications/Ambrel/Foo Bar.app/x"), fooTile);
}

TEST(DockTiles, AddAndRemoveWriteOnlyWhenSomethingChanged)
{
    const struct {
        std::string name;
        std::optional<Tiles> before;
        bool adding;
        std::vector<fs::path> launchers;
        bool syncs;
        bool changed;
        std::optional<Tiles> after;
    } cases[] = {
        {"no list", std::nullopt, true, {foo}, true, false, std::nullopt},
        {"empty request", Tiles{"a.desktop"}, true, {}, true, false, Tiles{"a.desktop"}},
        {"appended at the end", Tiles{"a.desktop"}, true, {foo}, true, true, Tiles{"a.desktop", fooTile}},
        {"already present", Tiles{fooTile, "a.desktop"}, true, {foo}, true, false, Tiles{fooTile, "a.desktop"}},
        {"only the missing one", Tiles{fooTile}, true, {foo, baz}, true, true, Tiles{fooTile, bazTile}},
        {"same launcher twice", Tiles{}, true, {foo, foo}, true, true, Tiles{fooTile}},
        {"failed sync", Tiles{}, true, {foo}, false, false, Tiles{fooTile}},
        {"remove with duplicates", Tiles{fooTile, "a.desktop", fooTile, "b.desktop"}, false, {foo}, true, true,
         Tiles{"a.desktop", "b.desktop"}},
        {"remove absent", Tiles{"a.desktop"}, false, {foo}, true, false, Tiles{"a.desktop"}},
        {"remove without list", std::nullopt, false, {foo}, true, false, std::nullopt},
        {"remove nothing asked", Tiles{fooTile}, false, {}, true, false, Tiles{fooTile}},
    };
    // add takes launchers and remove takes bare paths. A duplicate launcher is added only once,
    // and every copy of a removed tile goes.
    for (const auto& c : cases) {
        FakeStore store;
        store.tiles = c.before;
        store.syncs = c.syncs;
        std::vector<DockTiles::Launcher> launchers;
        for (const auto& url : c.launchers)
            launchers.push_back(launcher(url));
        const bool changed = c.adding ? DockTiles::add(launchers, store) : DockTiles::remove(c.launchers, store);
        EXPECT_EQ(changed, c.changed) << c.name;
        EXPECT_EQ(store.tiles, c.after) << c.name;
        // The store restarts exactly once, and only when the call reports a change.
        EXPECT_EQ(store.restarts, c.changed ? 1 : 0) << c.name;
        // A write is expected whenever the list changes. In "failed sync" the list is written but
        // the sync fails, so the call reports no change and no restart.
        const bool wrote = c.after != c.before || c.name == "failed sync";
        EXPECT_EQ(store.writes, wrote ? 1 : 0) << c.name;
    }
}

// A launcher moved out of the older folder keeps its place in the favourites under its new tile.
TEST(DockTiles, AMovedLauncherTakesItsOldTilesPlace)
{
    // The older launcher folder, "Ambrel Apps", differs from "Ambrel" by one word, so it yields a
    // different tile.
    const fs::path old = "/home/u/Applications/Ambrel Apps/Foo Bar.app";
    const std::string oldTile = DesktopEntry::fileName(old);
    const struct {
        std::string name;
        std::optional<Tiles> before;
        bool changed;
        std::optional<Tiles> after;
    } cases[] = {
        {"swapped in place", Tiles{"a.desktop", oldTile, "b.desktop"}, true, Tiles{"a.desktop", fooTile, "b.desktop"}},
        {"new one already there", Tiles{fooTile, oldTile}, true, Tiles{fooTile}},
        {"old one twice", Tiles{oldTile, "a.desktop", oldTile}, true, Tiles{fooTile, "a.desktop"}},
        {"not in the favourites", Tiles{"a.desktop"}, false, Tiles{"a.desktop"}},
        {"no list", std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeStore store;
        store.tiles = c.before;
        EXPECT_EQ(DockTiles::replace(old, foo, store), c.changed) << c.name;
        EXPECT_EQ(store.tiles, c.after) << c.name;
        // At most one write, and only when something changed.
        EXPECT_EQ(store.writes, c.changed ? 1 : 0) << c.name;
    }
}

class SystemDockStoreTest : public ::testing::Test {
protected:
    // Compiles a schema folder holding `schema` (nothing when empty).
    fs::path schemas(const std::string& name, const std::string& schema)
    {
        const fs::path folder = temp / name;
        fs::create_directories(folder);
        if (!schema.empty())
            test::writeFile(folder / "org.gnome.shell.gschema.xml", schema);
        // Runs the schema compiler with a minimal PATH. A folder with no schema must still compile
        // cleanly.
        const auto result = test::runProgram(AMB_GLIB_COMPILE_SCHEMAS, {folder.string()}, {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return folder;
    }

    test::TempFolder temp;
};

TEST_F(SystemDockStoreTest, FavouritesInMemory)
{
    // The in-memory store reads favorite-apps from the compiled schema's default.
    auto store = SystemDockStore::inMemory(schemas("shell", R"(<schemalist>
  <schema id="org.gnome.shell" path="/org/gnome/shell/">
    <key name="favorite-apps" type="as"><default>['files.desktop', 'terminal.desktop']</default></key>
  </schema>
</schemalist>)"));
    ASSERT_EQ(store->persistentApps(), (Tiles{"files.desktop", "terminal.desktop"}));

    EXPECT_TRUE(DockTiles::add({launcher(foo)}, *store));
    EXPECT_EQ(store->persistentApps(), (Tiles{"files.desktop", "terminal.desktop", fooTile}));
    // A second add or remove of the same launcher changes nothing and returns false.
    EXPECT_FALSE(DockTiles::add({launcher(foo)}, *store));
    EXPECT_TRUE(DockTiles::remove({foo}, *store));
    EXPECT_EQ(store->persistentApps(), (Tiles{"files.desktop", "terminal.desktop"}));
    EXPECT_FALSE(DockTiles::remove({foo}, *store));
}

TEST_F(SystemDockStoreTest, WithoutTheSchemaThereIsNoList)
{
    // Same key, but typed as a string rather than a string list.
    const std::string otherSchema = R"(<schemalist>
  <schema id="org.gnome.shell" path="/org/gnome/shell/">
    <key name="favorite-apps" type="s"><default>''</default></key>
  </schema>
</schemalist>)";
    // A compiled folder with no schema, one with the wrong key type, and a folder never created
    // all give no list. Every operation on them returns false.
    for (const auto& folder : {schemas("none", ""), schemas("wrong-type", otherSchema), temp / "missing"}) {
        auto store = SystemDockStore::inMemory(folder);
        EXPECT_FALSE(store->persistentApps()) << folder;
        EXPECT_FALSE(DockTiles::add({launcher(foo)}, *store)) << folder;
        EXPECT_FALSE(DockTiles::remove({foo}, *store)) << folder;
        EXPECT_FALSE(store->setPersistentApps({fooTile})) << folder;
    }
}

} // namespace
} // namespace amb
