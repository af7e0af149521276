/*
 * Drives the uninstall sheet through measuring, confirming and removing, against a model built
 * from the fixture's world, and checks what it shows and what a removal leaves behind. Each model
 * comes from make, which counts quit requests instead of ending the process, so tests wait on that
 * count to know a removal finished. memoryFavourites and worldServedBy swap in a dock store held
 * in GSettings' memory backend and a diagnostics service aimed at a local HTTPS server, whose
 * request log deletionsSent counts. Most tests open the sheet, wait with planned until the
 * measurement yields a plan, then remove or reject it.
 */
#include "ModelFixture.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/Beta/HttpDiagnosticsService.h"
#include "Ambrel/Dock/DockTiles.h"
#include "Ambrel/Dock/SystemDockStore.h"
#include "Ambrel/UI/Settings/UninstallSheet.h"
#include "Support/App/LauncherFixture.h"
#include "Support/AppFixtures.h"
#include "Support/LocalHttpsServer.h"
#include "Support/RunProgram.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <fstream>

namespace amb::test {
namespace {

namespace fs = std::filesystem;
using State = UninstallSheet::State;

class UninstallSheetTest : public ::testing::Test {
protected:
    std::shared_ptr<AppModel> make(AppWorld world)
    {
        model = AppModel::create(std::move(world));
        // Quitting only bumps a counter, so a finished removal shows as quits going up while the
        // test process keeps running.
        model->quitApplication = [this] { ++quits; };
        return model;
    }

    // The desktop's favourites in GSettings' memory backend, with a shell schema of the test's own; every
    // opening the model asks for is a view of the one list.
    std::function<std::unique_ptr<DockPreferenceStore>()> memoryFavourites(const std::vector<std::string>& tiles)
    {
        // The schema is written and compiled under the fixture's root and handed to the store, so
        // the favorite-apps key exists whatever the machine has installed.
        const fs::path schemas = fixture.root / "schemas";
        writeFile(schemas / "org.gnome.shell.gschema.xml", R"(<schemalist>
  <schema id="org.gnome.shell" path="/org/gnome/shell/">
    <key name="favorite-apps" type="as"><default>[]</default></key>
  </schema>
</schemalist>)");
        const auto compiled = runProgram(AMB_GLIB_COMPILE_SCHEMAS, {schemas.string()}, {{"PATH", "/usr/bin:/bin"}});
        // EXPECT rather than ASSERT: a failed compile is reported but the store is still built, so
        // later checks show its effects too.
        EXPECT_EQ(compiled.exitCode, 0) << compiled.err;
        favourites = SystemDockStore::inMemory(schemas);
        // Seeding happens before any view exists, so the model's first read already sees the given
        // tiles.
        favourites->setPersistentApps(tiles);
        // Each call yields a new View over the one shared store, so a write through one opening is
        // read back by the next and by the test's favourites; restartDock does nothing here.
        return [shared = favourites]() -> std::unique_ptr<DockPreferenceStore> {
            struct View final : DockPreferenceStore {
                std::shared_ptr<SystemDockStore> store;
                std::optional<std::vector<std::string>> persistentApps() const override { return store->persistentApps(); }
                bool setPersistentApps(const std::vector<std::string>& t) override { return store->setPersistentApps(t); }
                void restartDock() override {}
            };
            auto view = std::make_unique<View>();
            view->store = shared;
            return view;
        };
    }

    // The model's diagnostics go to the local server under `base`.
    AppWorld worldServedBy(const std::string& base, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        AppWorld world = fixture.world();
        // The service is built each time the model asks for it, aimed at the server's URL for base
        // and trusting the server's certificate, with the given timeout.
        world.diagnosticsService = [this, base, timeout] {
            HttpDiagnosticsService::Options options;
            options.base = server.url(base);
            options.tokenFile = fixture.root / "server-token";
            options.caBundle = server.certificate();
            options.timeout = timeout;
            return std::make_shared<HttpDiagnosticsService>(options);
        };
        return world;
    }

    std::size_t deletionsSent() const
    {
        std::size_t count = 0;
        // Counts every logged request whose path contains diagnostics/delete, so a test can check
        // that a deletion went out exactly once.
        for (const auto& path : server.requests())
            if (path.find("diagnostics/delete") != std::string::npos)
                ++count;
        return count;
    }

    static bool planned(const UninstallSheet& sheet)
    {
        // False means spinUntil gave up before the sheet's measurement produced a plan.
        return spinUntil([&] { return sheet.plan().has_value(); });
    }

    ModelFixture fixture;
    TempFolder served;
    // The server is built from served's folder, so served must stay declared before it; members
    // are constructed in declaration order.
    LocalHttpsServer server {served.path()};
    std::shared_ptr<AppModel> model;
    std::shared_ptr<SystemDockStore> favourites;
    int quits = 0;
};

TEST_F(UninstallSheetTest, MeasuresThenConfirmsAndReadOnlyRemovesNothing)
{
    make(fixture.world());
    model->readOnly = true;
    // Puts data on disk so the measurement has something to find.
    fs::create_directories(Folders::dataFolder() / "Logs");
    UninstallSheet sheet(*model, nullptr);
    sheet.open();
    EXPECT_EQ(sheet.state(), State::measuring);
    EXPECT_FALSE(sheet.removeButton()->isEnabled());
    ASSERT_TRUE(planned(sheet));
    EXPECT_EQ(sheet.state(), State::confirming);
    EXPECT_TRUE(sheet.removeButton()->isEnabled());
    EXPECT_FALSE(sheet.vmLine()->isVisibleTo(&sheet)) << "no virtual Mac on disk";
    // Each planned item gets exactly one row in the list's layout.
    EXPECT_EQ(sheet.list()->layout()->count(), int(sheet.plan()->items.size()));
    EXPECT_TRUE(sheet.totalLine()->text().startsWith("Frees "));

    sheet.remove();
    EXPECT_EQ(sheet.state(), State::confirming) << "a review run removes nothing";
    EXPECT_TRUE(fs::exists(Folders::dataFolder()));
    sheet.reject();
    EXPECT_FALSE(sheet.isVisible());
}

// Every wrapped text (the explanation, the virtual Mac's line, the total) shows all its lines at the sheet's width,
// in each language (German runs longest) and each state.
TEST_F(UninstallSheetTest, WrappedTextsAreNeverCut)
{
    struct English {
        // Restores English when the test ends, even when an ASSERT returns early, so later tests
        // see English texts.
        ~English() { Localization::setLanguage("en"); }
    } restore;
    // Checks each visible wrapping label is at least as tall as its text needs at its width and
    // ends inside the sheet; the returned count lets the caller check that all three wrapped texts
    // were seen.
    const auto expectUncut = [](UninstallSheet& sheet, const char* state) {
        sheet.layout()->activate();
        int shown = 0;
        for (QLabel* label : sheet.findChildren<QLabel*>()) {
            if (!label->wordWrap() || !label->isVisibleTo(&sheet))
                continue;
            ++shown;
            const std::string text = label->text().toStdString();
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << state << ": " << text;
            EXPECT_LE(label->mapTo(&sheet, QPoint(0, label->height())).y(), sheet.height()) << state << ": " << text;
        }
        return shown;
    };
    for (const char* language : {"en", "de", "fr", "es", "it"}) {
        SCOPED_TRACE(language);
        Localization::setLanguage(language);
        make(fixture.world());
        // A disk image under VMs makes the virtual Mac's line appear, bringing the wrapped texts
        // to three.
        writeText(Folders::dataFolder() / "VMs/Main.ambvm/disk.img", std::string(100000, 'v'));
        // quits keeps counting across languages, so each pass waits for one more than it started
        // with.
        const int quitsBefore = quits;
        UninstallSheet sheet(*model, nullptr);
        sheet.open();
        expectUncut(sheet, "measuring");
        ASSERT_TRUE(planned(sheet));
        ASSERT_TRUE(sheet.vmLine()->isVisibleTo(&sheet));
        EXPECT_EQ(expectUncut(sheet, "confirming"), 3);
        sheet.remove();
        ASSERT_EQ(sheet.state(), State::removing);
        EXPECT_EQ(expectUncut(sheet, "removing"), 3);
        // Waiting for the quit lets this removal finish before the next language builds a new
        // model.
        ASSERT_TRUE(spinUntil([&] { return quits == quitsBefore + 1; }));
    }
}

// The list is as high as its rows up to 220 points, and scrolls only beyond that.
TEST_F(UninstallSheetTest, TheListGrowsWithItsRowsUpToItsLimit)
{
    make(fixture.world());
    const struct {
        int files;
        bool scrolls;
    } cases[] = {{3, false}, {40, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        // Nothing is removed between cases, so the second case lists the first case's files as
        // well as its own 40.
        for (int i = 0; i < c.files; ++i)
            writeText(Folders::dataFolder() / ("file-" + std::to_string(i)), "x");
        UninstallSheet sheet(*model, nullptr);
        sheet.open();
        ASSERT_TRUE(planned(sheet));
        sheet.layout()->activate();
        const QScrollArea* area = sheet.listArea();
        // With 3 rows the hint is under 220 and the area matches it; with 40 the area stops at 220
        // and the scroll bar gets a range.
        EXPECT_EQ(area->height(), std::min(220, sheet.list()->sizeHint().height()));
        EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, c.scrolls);
    }
}

TEST_F(UninstallSheetTest, EscapeClosesWhileMeasuringButNotWhileRemoving)
{
    make(fixture.world());
    {
        // This first sheet is destroyed at the end of its scope, only after its measurement has
        // ended, before the second one opens.
        UninstallSheet sheet(*model, nullptr);
        sheet.open();
        sheet.reject();
        EXPECT_FALSE(sheet.isVisible());
        ASSERT_TRUE(planned(sheet)) << "the measurement ends before the sheet goes";
    }
    UninstallSheet sheet(*model, nullptr);
    sheet.open();
    ASSERT_TRUE(planned(sheet));
    sheet.removeButton()->click();
    EXPECT_EQ(sheet.state(), State::removing);
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    EXPECT_FALSE(sheet.removeButton()->isEnabled());
    EXPECT_EQ(sheet.removeButton()->text(), "Removing…");
    // While removing, reject is ignored and the sheet stays up until the model asks to quit.
    sheet.reject();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(spinUntil([&] { return quits == 1; }));
}

TEST_F(UninstallSheetTest, RemovalLeavesNothingOfOursAndSendsTheOwedDeletionOnce)
{
    AppWorld world = worldServedBy("/answer/200/-/beta/");
    // A kept app with its launcher and its tile among the user's own favourites.
    const fs::path launcher = Folders::userApplications() / "Ambrel" / "Foo.app";
    // The tile is built by DockTiles as the app builds its own, so the check below shows that only
    // the user's own entry survives.
    const std::string ours = DockTiles::tile(launcher, "Foo", "com.ambrel.shim.x");
    world.dockStore = memoryFavourites({"org.gnome.Nautilus.desktop", ours});
    make(std::move(world));

    LauncherFixture::plantBundle(launcher, "com.example.foo");
    // The migrated record points at the planted launcher, and serverDeletePending marks a deletion
    // still owed to the server, which the removal must send.
    model->state.modify([&](PersistedState& s) {
        s.migrated.push_back({"com.example.foo", "Foo", "/Apps/Foo.app", "/Applications/Foo.app", launcher.string(), {}});
        s.beta.serverDeletePending = true;
    });
    model->save();
    // A stored preference and a dialog log give the removal more of the app's traces to clear.
    model->world().defaults->set("amb-example", true);
    writeText(Folders::state() / "AmbrelAgent-dialogs.log", "a dialog\n");
    ASSERT_TRUE(fs::exists(Folders::dataFolder() / "state.json"));

    UninstallSheet sheet(*model, nullptr);
    sheet.open();
    ASSERT_TRUE(planned(sheet));
    sheet.remove();
    ASSERT_TRUE(spinUntil([&] { return quits == 1; }));

    // Whatever runs on until the process ends writes nothing back.
    model->save();
    model->state.modify([](PersistedState& s) { s.settings.cpuCount = 3; });
    model->save();
    model->world().defaults->set("amb-example", false);
    // symlink_status is used so a dangling link left at any of these paths still counts as
    // present.
    for (const fs::path& gone : {Folders::applicationSupport() / "Ambrel", Folders::dataFolder(),
                                 Folders::configuration() / "Ambrel", Folders::caches() / "Ambrel",
                                 Folders::userApplications() / "Ambrel", Folders::state() / "AmbrelAgent-dialogs.log"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
    // The launcher is trashed through the desktop rather than deleted, and the favourites keep
    // only the user's own tile.
    EXPECT_EQ(fixture.desktop->trashed, std::vector<fs::path>{launcher});
    EXPECT_EQ(favourites->persistentApps(), std::vector<std::string>{"org.gnome.Nautilus.desktop"});
    EXPECT_EQ(deletionsSent(), 1u);
    EXPECT_FALSE(model->log->empty());
}

TEST_F(UninstallSheetTest, AnOwedDeletionThatHangsHoldsTheRemovalUpForItsLimitOnly)
{
    // The server reads the request and never answers; the client gives up a little after the removal's limit.
    make(worldServedBy("/stall/beta/", AppModel::serverDeleteLimit + std::chrono::seconds(3)));
    model->state.modify([](PersistedState& s) { s.beta.serverDeletePending = true; });
    // The weak pointer lets the test see when the beta model is finally freed, after the hanging
    // request has given up.
    std::weak_ptr<BetaModel> beta = model->beta();
    {
        UninstallSheet sheet(*model, nullptr);
        sheet.open();
        ASSERT_TRUE(planned(sheet));
        sheet.remove();
        ASSERT_TRUE(spinUntil([&] { return quits == 1; }));
    }
    // The sheet quit after a single deletion attempt even though the server never answered, and
    // the data folder is gone all the same.
    EXPECT_EQ(deletionsSent(), 1u);
    EXPECT_FALSE(fs::exists(Folders::dataFolder()));
    // The attempt ends on its own once the client gives up.
    model.reset();
    EXPECT_TRUE(spinUntil([&] { return beta.expired(); }));
}

} // namespace
} // namespace amb::test
